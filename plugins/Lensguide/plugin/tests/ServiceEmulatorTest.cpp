// libLensguide.so in the host service library's program folder, over the
// scanner library and the network scanner emulator: the service lists the
// one item "27. Camera Adjustment Wizard" and runs it on the emulated
// scanner; the wizard comes up on the host's Qt application with its first
// page, is closed there, and the run returns with the scanner stopped, its
// buffer 58 stored and the paper refed; the plug-in's log holds the title
// with its time stamp and the step lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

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

namespace {

using namespace servicetest;

constexpr char kSerial[] = "LGS00027";

QApplication& App()
{
    static int argc = 1;
    static char name[] = "lensguide_service_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The wizard's window: shown for a while (its first page runs), then closed
// as its Escape would close it. The wait window, which is not modal, stays
// shown beside it for the whole run.
class WizardCloser {
public:
    WizardCloser()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle() == "Wait")
                    m_waitShown = true;
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr)
                return;
            if (modal != m_wizard) {
                m_wizard = modal;
                m_title = modal->windowTitle().toStdString();
                m_shownAt = std::chrono::steady_clock::now();
                m_closed = false;
                return;
            }
            if (!m_closed && std::chrono::steady_clock::now() - m_shownAt > std::chrono::milliseconds(1500)) {
                m_closed = true;
                QMetaObject::invokeMethod(modal, [modal] { static_cast<QDialog*>(modal)->reject(); },
                                          Qt::QueuedConnection);
            }
        });
        m_timer.start();
    }
    std::string m_title;
    bool m_waitShown = false;

private:
    QTimer m_timer;
    QWidget* m_wizard = nullptr;
    std::chrono::steady_clock::time_point m_shownAt;
    bool m_closed = false;
};

class LensguideInTheService : public ServiceEmulatorRig<> {
protected:
    void SetUp() override
    {
        App();
        InstallPlugin(LENSGUIDE_PLUGIN, "libLensguide.so");
#ifdef LENSGUIDE_PICTURE_DIR
        fs::create_directory_symlink(LENSGUIDE_PICTURE_DIR, m_program.path() + "Lensguide");
#endif
    }
    void Start()
    {
        qlnemu::EmulatorSettings settings;
        auto& s = settings.scanners[0];
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
        s.displayName = "Emulated Lensguide Scanner";
        s.optics.cameras = 3;
        s.optics.widthInch = 36;
        s.optics.opticalDpi = 300;
        s.optics.sheet = qlnemu::optics::SheetKind::CameraAdjustPattern;
        s.optics.cameraAdjust.pattern = 1;
        // The refeed is the scanner's own command.
        s.generation = 7;
        ASSERT_NO_FATAL_FAILURE(StartStation(settings, "QLNEMU-LGSERVICE", kSerial));
    }
    // SEND (10): data type in byte 2, qualifier in bytes 4 and 5.
    std::vector<uint64_t> Sends(int type, int qualifier) const
    {
        std::vector<uint64_t> out;
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x2A && e.cdb[2] == type &&
                ((e.cdb[4] << 8) | e.cdb[5]) == qualifier)
                out.push_back(e.sequence);
        return out;
    }
};

TEST_F(LensguideInTheService, ListsTheWizardAndRunsItOnTheScanner)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Layout();
    const TestEntryList& entries = m_service->TestList().Combined();
    const std::string plugin = m_program.path() + "libLensguide.so";
    bool listed = false;
    size_t position = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->GetDescription().rfind(plugin + "\t0\t27. Camera Adjustment Wizard", 0) == 0) {
            listed = true;
            position = i;
        }
    ASSERT_TRUE(listed);

    WizardCloser closer;
    m_emulator->ClearCommandLog();
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(position), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_FALSE(closer.m_title.empty());
    EXPECT_TRUE(closer.m_waitShown);
    // The scanner brought to rest after the wizard: stopped, buffer 58
    // stored, the paper refed.
    const auto stops = Sends(128, 1), clears = Sends(253, 16), refeeds = Sends(128, 3);
    ASSERT_FALSE(stops.empty());
    ASSERT_FALSE(clears.empty());
    ASSERT_FALSE(refeeds.empty());
    EXPECT_LT(stops.back(), clears.back());
    EXPECT_LT(clears.back(), refeeds.back());
    // The title with its time stamp, then the first page's step lines.
    // The service's log of this run (the newest in its brand's folder).
    std::string newest;
    for (const auto& e : fs::directory_iterator(qln::environment::GetOemServiceFolder(0)))
        if (e.path().string().ends_with("_service.log") && e.path().string() > newest)
            newest = e.path().string();
    const std::string log = ReadText(newest);
    EXPECT_TRUE(std::regex_search(log, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]+\t27\\. Camera Adjustment Wizard")))
        << newest;
    EXPECT_NE(log.find("=========> Enter Step 74 (DoStep()) 'CAC_WIZARD_STEP_QUICK_EMPTY'"), std::string::npos);
    EXPECT_NE(log.find("---------> End Step 74 (DoStep()) 'CAC_WIZARD_STEP_QUICK_EMPTY'"), std::string::npos);
}

}  // namespace
