// libKestro.so in the host service library's program folder: the service
// finds it by its entry and lists "Camera Adjustment Tool"; RunTest runs it on
// an emulated K-plate station while a scripted technician presses OK after
// two seconds of scanning (the loaded plug-in keeps its own clock: real time).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "ScannerTestFiles.h"
#include "ServiceTestFolders.h"
#include "binding/ScanFwd.h"
#include "emulator/kplate_preset.h"
#include "emulator/scanner_emulator.h"
#include "platform/power.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"
#include "service/TestEntries.h"
#include "service/TestList.h"

namespace {

using namespace servicetest;
using Clock = std::chrono::steady_clock;

constexpr int kNetworkHardware = 4;
constexpr char kSerial[] = "KES00191";
constexpr char kEntry[] = "\t0\tCamera Adjustment Tool";

QApplication& App()
{
    static int argc = 1;
    static char name[] = "kestro_service_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(KestroInTheServiceDiscovery, TheServiceListsTheToolByItsWholeName)
{
    plat::testing::TempRoot root;
    const std::string program = root.sub("program") + "/";
    fs::create_directories(program);
    fs::create_symlink(KESTRO_PLUGIN, program + "libKestro.so");
    CTestList list;
    list.LoadDllTests(program, nullptr);
    ASSERT_EQ(list.Combined().size(), 1u);
    const auto* entry = dynamic_cast<const CTestEntryDllStyle*>(list.GetEntry(0).get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetDescription().rfind(program + "libKestro.so" + kEntry, 0), 0u) << entry->GetDescription();
    EXPECT_EQ(entry->GetName(), "Camera Adjustment Tool");
}

class KestroInTheService : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)App();
        m_program.Link(KESTRO_PLUGIN, "libKestro.so");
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
        ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-28", s));
        s.hostName = "QLNEMU-KESSERVICE";
        s.serial = kSerial;
        s.status.warmUpSeconds = 0;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        qlntest::WriteRemoteScannerFiles(m_root.path(), "QLNEMU-KESSERVICE", m_emulator->CommandPort(0), kSerial);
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
    std::optional<size_t> Position()
    {
        const TestEntryList& entries = m_service->TestList().Combined();
        const std::string plugin = m_program.path() + "libKestro.so";
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->GetDescription().rfind(plugin + kEntry, 0) == 0) return i;
        return std::nullopt;
    }

    plat::testing::TempRoot m_root;
    ProgramFolder m_program{m_root};
    NoLoginManager m_bus;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<CFidelloService> m_service;
    int m_id = 0;
};

TEST_F(KestroInTheService, TheToolScansUntilOkAndTheScanIsStopped)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    const std::optional<size_t> position = Position();
    ASSERT_TRUE(position.has_value());
    std::optional<Clock::time_point> shownAt;
    bool pressed = false;
    size_t imageReads = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (pressed || d == nullptr || d->objectName() != "5001") return;
        if (!shownAt) shownAt = Clock::now();
        if (Clock::now() - *shownAt < std::chrono::seconds(2)) return;
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x28 && e.cdb[2] == 0) ++imageReads;
        d->findChild<QPushButton*>("1")->click();
        pressed = true;
    });
    watch.start(20);
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(*position), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_TRUE(pressed);
    EXPECT_GT(imageReads, 0u);
    EXPECT_GE(m_emulator->GetStationState(0).stops, 1u);
}

}  // namespace
