// libSidetrim.so in the host service library's program folder, over the
// scanner library and the network scanner emulator's first-line station:
// the service lists the five items in the plug-in's order and runs
// "58. Calibrate First Line"; the dialog comes up on the host's Qt
// application, a technician runs "&Do &Test", then "Save Calib." and
// "E&xit", and the service's log holds the title with its time stamp and
// the offset written.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <dlfcn.h>
#include <stdlib.h>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>
#include "ServiceEmulatorRig.h"
#include "ServiceTestFolders.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteFiles.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"
#include <QPushButton>

namespace {

using namespace servicetest;

constexpr char kSerial[] = "A2S00058";

QApplication& App()
{
    static int argc = 1;
    static char name[] = "sidetrim_service_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The technician at the first-line dialog: "&Do &Test" once it is up, then,
// when the calibration has ended, "Save Calib." and "E&xit". Each press is
// queued: "&Do &Test" waits for its calibration inside the press.
class Technician {
public:
    Technician()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (modal == nullptr || modal->objectName() != "10003")
                return;
            auto press = [modal](const char* id) {
                QPushButton* b = modal->findChild<QPushButton*>(id);
                QMetaObject::invokeMethod(b, [b] { b->click(); }, Qt::QueuedConnection);
            };
            ++m_polls;
            if (m_step == 0 && m_polls > 5) {
                m_step = 1;
                shown = true;
                press("10031");
            } else if (m_step == 1 && modal->findChild<QPushButton*>("10034")->isEnabled()) {
                m_step = 2;
                press("10034");
            } else if (m_step == 2) {
                m_step = 3;
                press("2");
            }
        });
        m_timer.start();
    }
    bool shown = false;

private:
    QTimer m_timer;
    int m_polls = 0;
    int m_step = 0;
};

class SidetrimInTheService : public ServiceEmulatorRig<> {
protected:
    void SetUp() override
    {
        App();
        InstallPlugin(SIDETRIM_PLUGIN, "libSidetrim.so");
    }
    void Start()
    {
        qlnemu::EmulatorSettings settings;
        auto& s = settings.scanners[0];
        s.optics.sheet = qlnemu::optics::SheetKind::FirstLine;
        s.optics.firstLine = true;
        s.optics.firstLineErrorUnits = 24;
        s.optics.cameras = 2;
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-level", s));
        s.displayName = "Emulated A2 Scanner";
        ASSERT_NO_FATAL_FAILURE(StartEmulator(settings, "QLNEMU-A2SERVICE", kSerial));
        m_emulator->SetSheetInserted(0, true);
        // The plug-in stays mapped after the service unloads it, so that the
        // leak check can name what it left.
        static void* const keepPlugin = ::dlopen(SIDETRIM_PLUGIN, RTLD_NOW);
        ASSERT_NE(keepPlugin, nullptr);
        ASSERT_NO_FATAL_FAILURE(FindScanner([this](CScanner& probe) {
            // The technician has fed the first-line sheet.
            ASSERT_EQ(probe.OpenScanner(m_id, false), 0);
            ASSERT_EQ(probe.LoadPaper(false), 0);
            probe.CloseScanner(true);
        }));
        m_service = std::make_unique<CFidelloService>();
    }
};

TEST_F(SidetrimInTheService, ListsTheFiveItemsAndRunsTheFirstLineCalibration)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Layout();
    const TestEntryList& entries = m_service->TestList().Combined();
    const std::string plugin = m_program.path() + "libSidetrim.so";
    const std::vector<std::string> titles = {
        "58. Calibrate First Line", "60. A2 Camera Adjustment Collection", "61. A2 Light Path Adjustment",
        "71. A2 CIS Position Adjustment", "73. A2 CIS Focus Adjustment Wizard"};
    std::vector<std::string> listed;
    size_t firstLine = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& d = entries[i]->GetDescription();
        if (d.rfind(plugin + "\t", 0) != 0)
            continue;
        for (const std::string& t : titles)
            if (d.find("\t" + t) != std::string::npos) {
                listed.push_back(t);
                if (t == titles[0])
                    firstLine = i;
            }
    }
    EXPECT_EQ(listed, titles);
    ASSERT_LT(firstLine, entries.size());

    Technician technician;
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(firstLine), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_TRUE(technician.shown);
    std::string newest;
    for (const auto& e : fs::directory_iterator(qln::environment::GetOemServiceFolder(0)))
        if (e.path().string().ends_with("_service.log") && e.path().string() > newest)
            newest = e.path().string();
    const std::string log = ReadText(newest);
    EXPECT_TRUE(std::regex_search(log, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]+\t58\\. Calibrate First Line")))
        << newest << "\n" << log;
    EXPECT_NE(log.find("Setting Offset"), std::string::npos) << log;
}

}  // namespace
