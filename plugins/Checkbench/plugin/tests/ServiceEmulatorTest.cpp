// libCheckbench.so in the host service library's program folder: the
// service finds it by its entry and lists its items with their whole titles,
// and RunTest of "52. Clean Scanner" on the emulated scanner, whose real
// sensors read clear, returns 0 once the button is clicked in the done state.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QLabel>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "CheckbenchTestApp.h"
#include "ScannerTestFiles.h"
#include "ServiceTestFolders.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "platform/clock.h"
#include "platform/power.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"
#include "service/TestEntries.h"
#include "service/TestList.h"

namespace {

using namespace servicetest;

constexpr int kNetworkHardware = 4;
constexpr char kSerial[] = "CBS00052";

class NoLoginManager final : public plat::power::ISleepInhibitorBus {
public:
    int Inhibit(const std::string&, const std::string&, const std::string&, const std::string&,
                std::string& error) override
    {
        error = "no login manager in the test";
        return -1;
    }
};

TEST(CheckbenchInTheServiceDiscovery, TheServiceListsTheBuiltItemsByTheirWholeTitles)
{
    plat::testing::TempRoot root;
    const std::string program = root.sub("program") + "/";
    fs::create_directories(program);
    fs::create_symlink(CHECKBENCH_PLUGIN, program + "libCheckbench.so");
    EXPECT_EQ(CTestList::FindPluginFiles(program), std::vector<std::string>{program + "libCheckbench.so"});
    CTestList list;
    list.LoadDllTests(program, nullptr);
    ASSERT_EQ(list.Combined().size(), 5u);
    const auto* entry = dynamic_cast<const CTestEntryDllStyle*>(list.GetEntry(0).get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetDescription().rfind(program + "libCheckbench.so\t0\t52. Clean Scanner", 0), 0u)
        << entry->GetDescription();
    EXPECT_EQ(entry->GetName(), "Clean Scanner");
    EXPECT_EQ(entry->ItemPosition(), 0);
}

class CheckbenchInTheService : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        m_program.Link(CHECKBENCH_PLUGIN, "libCheckbench.so");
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
        s.hostName = "QLNEMU-CBSERVICE";
        s.displayName = "Emulated Checkbench Scanner";
        s.serial = kSerial;
        s.status.warmUpSeconds = 0;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        qlntest::WriteRemoteScannerFiles(m_root.path(), "QLNEMU-CBSERVICE", m_emulator->CommandPort(0), kSerial);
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

    plat::testing::TempRoot m_root;
    ProgramFolder m_program{m_root};
    NoLoginManager m_bus;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<CFidelloService> m_service;
    int m_id = 0;
};

TEST_F(CheckbenchInTheService, RunTestOfTheCleanScannerReturnsZeroWithClearSensors)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int needed = m_service->GetTabLayoutXml(m_id, 0, nullptr, 0);
    ASSERT_GT(needed, 0);
    const TestEntryList& entries = m_service->TestList().Combined();
    const std::string plugin = m_program.path() + "libCheckbench.so";
    std::optional<size_t> position;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->GetDescription().rfind(plugin + "\t0\t52. Clean Scanner", 0) == 0) position = i;
    ASSERT_TRUE(position.has_value());
    m_emulator->SetRealSensorScript(0, {0});
    auto click = checkbenchtest::ClickWhenOk();
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(*position), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_TRUE(click->Finished());
    EXPECT_EQ(m_emulator->RealSensorReads(0), 11u);
}

// "68. Check USB 3" through the service (no settings, no results record:
// the operator presses "Check USB3" and, when it has ended, Exit), then a
// second entry on the same run scanner: its first sensor read works under
// the handle the service holds, after which the cleaning is cancelled.
TEST_F(CheckbenchInTheService, TheUsb3CheckLeavesTheServicesScannerUsableForTheNextEntry)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    const TestEntryList& entries = m_service->TestList().Combined();
    const std::string plugin = m_program.path() + "libCheckbench.so";
    std::optional<size_t> usb3;
    std::optional<size_t> clean;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string d = entries[i]->GetDescription();
        if (d.find("\t68. Check USB 3") != std::string::npos && d.rfind(plugin, 0) == 0) usb3 = i;
        if (d.find("\t52. Clean Scanner") != std::string::npos && d.rfind(plugin, 0) == 0) clean = i;
    }
    ASSERT_TRUE(usb3.has_value());
    ASSERT_TRUE(clean.has_value());

    bool pressed = false;
    int textLines = 0;
    checkbenchtest::WhileShownNamed operate("10514", [&](QDialog& d) {
        auto* check = d.findChild<QPushButton*>("8038");
        auto* exit = d.findChild<QPushButton*>("2");
        if (check == nullptr || exit == nullptr) return false;
        if (!pressed) {
            if (!check->isEnabled()) return false;
            check->click();
            pressed = true;
            // Exit does nothing while the check runs.
            exit->click();
            return false;
        }
        if (!exit->isEnabled()) return false;
        exit->click();
        return true;
    });
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(*usb3), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_TRUE(operate.Finished());
    (void)textLines;
    EXPECT_EQ(m_emulator->UsbReconnects(0), 2u);
    EXPECT_EQ(m_emulator->EchoReads(0), 10u);
    EXPECT_EQ(m_emulator->UsbConnectionKind(0), 2);

    m_emulator->SetRealSensorScript(0, {0x20});
    m_emulator->ClearCommandLog();
    int polls = 0;
    checkbenchtest::WhileShownNamed cancel("1530", [&](QDialog& d) {
        // A read that never comes ends the dialog after a few seconds.
        if (m_emulator->RealSensorReads(0) < 1 && ++polls < 2500) return false;
        checkbenchtest::Button1(d)->click();
        return true;
    });
    CRunEndReport second;
    m_service->RunTest(m_id, 0, static_cast<int>(*clean), second);
    EXPECT_TRUE(cancel.Finished());
    EXPECT_EQ(m_emulator->RealSensorReads(0), 1u);
    if (m_emulator->RealSensorReads(0) != 1u)
        for (const auto& e : m_emulator->CommandLog()) std::cerr << qlnemu::FormatLogEntry(e) << "\n";
}

// "81. Check Linearity" through the service: the dialog shows the
// station's table and OK ends the entry with 0; nothing moves the paper.
TEST_F(CheckbenchInTheService, TheLinearityEntryShowsTheScannersTableAndReturnsZero)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    const TestEntryList& entries = m_service->TestList().Combined();
    const std::string plugin = m_program.path() + "libCheckbench.so";
    std::optional<size_t> linearity;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string d = entries[i]->GetDescription();
        if (d.find("\t81. Check Linearity") != std::string::npos && d.rfind(plugin, 0) == 0) linearity = i;
    }
    ASSERT_TRUE(linearity.has_value());
    std::string status;
    checkbenchtest::WhileShownNamed operate("10517", [&](QDialog& d) {
        auto* label = d.findChild<QLabel*>("8062");
        if (label == nullptr) return false;
        status = label->text().toStdString();
        checkbenchtest::Button1(d)->click();
        return true;
    });
    m_emulator->ClearCommandLog();
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(*linearity), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_TRUE(operate.Finished());
    EXPECT_EQ(status, "Linearity data NOT found");
    bool read = false;
    for (const auto& e : m_emulator->CommandLog())
        read = read || (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x3C && e.cdb[2] == 0xEB);
    EXPECT_TRUE(read);
}

}  // namespace
