// libGuidecheck.so in the host service library's program folder: the service
// finds it by its entry and lists both items in their order; RunTest runs the
// wizard on an emulated family-28 station at the item's own one-second pace
// while the technician switches the thickness sensor and presses Next.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

#include "ScannerTestFiles.h"
#include "ServiceTestFolders.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "guidecheck/GuidecheckTest.h"
#include "platform/power.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"
#include "service/TestEntries.h"
#include "service/TestList.h"

namespace {

using namespace servicetest;

constexpr int kNetworkHardware = 4;
constexpr char kSerial[] = "GCS00028";
constexpr char kSensorEntry[] = "\t0\t28. Original Guide Sensor Test";
constexpr char kWizardEntry[] = "\t1\t74. OTAC Adjustment Wizard";

QApplication& App()
{
    static int argc = 1;
    static char name[] = "guidecheck_service_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(GuidecheckInTheServiceDiscovery, TheServiceListsBothItemsInTheirOrder)
{
    plat::testing::TempRoot root;
    const std::string program = root.sub("program") + "/";
    fs::create_directories(program);
    fs::create_symlink(GUIDECHECK_PLUGIN, program + "libGuidecheck.so");
    CTestList list;
    list.LoadDllTests(program, nullptr);
    ASSERT_EQ(list.Combined().size(), 2u);
    const char* entries[] = {kSensorEntry, kWizardEntry};
    const char* names[] = {"Original Guide Sensor Test", "OTAC Adjustment Wizard"};
    for (size_t i = 0; i < 2; ++i) {
        const auto* entry = dynamic_cast<const CTestEntryDllStyle*>(list.GetEntry(i).get());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetDescription().rfind(program + "libGuidecheck.so" + entries[i], 0), 0u)
            << entry->GetDescription();
        EXPECT_EQ(entry->GetName(), names[i]);
    }
}

class GuidecheckInTheService : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)App();
        m_program.Link(GUIDECHECK_PLUGIN, "libGuidecheck.so");
        CFidelloService::SetProgramFolderForTesting(m_program.path());
        CFidelloService::SetFolderOpenerForTesting([](const std::string&) { return 0; });
        CFidelloService::SetSleepInhibitorBusForTesting(&m_bus);
    }
    void TearDown() override
    {
        m_service.reset();
        if (m_emulator) m_emulator->Stop();
        CFidelloService::SetProgramFolderForTesting("");
        CFidelloService::SetFolderOpenerForTesting({});
        CFidelloService::SetSleepInhibitorBusForTesting(nullptr);
    }
    void Start()
    {
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        auto& s = settings.scanners[0];
        s.hostName = "QLNEMU-GCSERVICE";
        s.displayName = "Emulated Guide Scanner";
        s.serial = kSerial;
        s.status.warmUpSeconds = 0;
        s.familyCode = 28;
        s.page200 = true;
        s.inquiryBytes.push_back({0xC8, 25, {0, 0, 0, 0x04}});
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        qlntest::WriteRemoteScannerFiles(m_root.path(), "QLNEMU-GCSERVICE", m_emulator->CommandPort(0), kSerial);
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);
        {
            CScanner probe;
            ASSERT_EQ(probe.RegisterAllScanners(), 0);
            for (const auto& r : probe.RegisteredScanners())
                if (r.hardwareType == kNetworkHardware) m_id = r.id;
            probe.CloseLibrary();
        }
        ASSERT_GT(m_id, 0);
        m_service = std::make_unique<CFidelloService>();
    }
    std::optional<size_t> Position(const char* entry)
    {
        const TestEntryList& entries = m_service->TestList().Combined();
        const std::string plugin = m_program.path() + "libGuidecheck.so";
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->GetDescription().rfind(plugin + entry, 0) == 0) return i;
        return std::nullopt;
    }

    plat::testing::TempRoot m_root;
    ProgramFolder m_program{m_root};
    NoLoginManager m_bus;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<CFidelloService> m_service;
    int m_id = 0;
};

TEST_F(GuidecheckInTheService, TheWizardRunsItsSixStepsOnTheStation)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    const std::optional<size_t> position = Position(kWizardEntry);
    ASSERT_TRUE(position.has_value());
    int nexts = 0;
    bool pictureShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (d == nullptr || d->objectName() != "22003") return;
        const QString text = d->findChild<QLabel*>("22013")->text();
        // The photographs are the loaded plug-in's own resources.
        pictureShown = pictureShown || d->findChild<QLabel*>("22012")->pixmap().size() == QSize(400, 400);
        for (const auto& step : guidecheck::kWizardSteps) {
            if (text.toStdString() != step.text) continue;
            m_emulator->SetThicknessSensor(0, step.nextWhen == 1);
            auto* next = d->findChild<QPushButton*>("22015");
            if (next->isEnabled()) {
                ++nexts;
                next->click();
            }
            return;
        }
    });
    watch.start(20);
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(*position), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_EQ(nexts, 6);
    EXPECT_TRUE(pictureShown);
}

}  // namespace
