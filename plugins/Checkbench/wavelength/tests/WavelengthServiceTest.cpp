// "66. Measure Wavelength" through the host service library as the operator
// runs it: libCheckbench.so in the service's program folder, the fake
// spectrometer in the program's spectrometer/ folder over the emulated CIS
// module's LEDs, the host program's ini with the station values, TestCode
// MCSWLT, a stub result-database program and three bins. Two modules are
// measured; each leaves its log folder, result ini and spectra, and the
// database file holds two lines whose peaks match the LEDs' truth. The
// service gives a plug-in item no results record, and the bin is decided only
// into one, so these lines name no bin ("F", "Unknown"); the worker's proxy
// hands one (WavelengthWorkerTest.cpp).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "CheckbenchTestApp.h"
#include "ScannerTestFiles.h"
#include "ServiceTestFolders.h"
#include "StationRun.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "platform/power.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"
#include "service/TestEntries.h"
#include "service/TestList.h"

namespace {

namespace fs = std::filesystem;
using servicetest::ProgramFolder;

constexpr int kNetworkHardware = 4;
constexpr char kScannerSerial[] = "CBW00066";

class WavelengthInTheService : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        m_program.Link(CHECKBENCH_PLUGIN, "libCheckbench.so");
        CFidelloService::SetProgramFolderForTesting(m_program.path());
        CFidelloService::SetFolderOpenerForTesting([](const std::string&) { return 0; });
        CFidelloService::SetSleepInhibitorBusForTesting(&m_bus);
        std::string why;
        ASSERT_TRUE(m_station.ConfigureSpectrometer(why)) << why;
        m_station.WriteHostIni(WAVELENGTH_STUB_DB_PROGRAM);
    }
    void TearDown() override
    {
        m_service.reset();
        if (m_emulator) m_emulator->Stop();
        m_emulatorView = nullptr;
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
        s.hostName = "QLNEMU-CBWAVE";
        s.displayName = "Emulated Wavelength Station";
        s.serial = kScannerSerial;
        s.status.warmUpSeconds = 0;
        s.cameraCount = 2;
        s.cisModule = wavelengthrun::spectral::CisModuleLeds{};
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        m_emulatorView = m_emulator.get();
        qlntest::WriteRemoteScannerFiles(m_root.path(), "QLNEMU-CBWAVE", m_emulator->CommandPort(0), kScannerSerial);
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
    servicetest::NoLoginManager m_bus;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    qlnemu::CScannerEmulator* m_emulatorView = nullptr;
    wavelengthrun::Station m_station{m_root.path(), m_emulatorView};
    std::unique_ptr<CFidelloService> m_service;
    int m_id = 0;
};

TEST_F(WavelengthInTheService, TwoModulesLeaveTheirFoldersAndTwoDatabaseLinesOfTheLedsTruth)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    const TestEntryList& entries = m_service->TestList().Combined();
    const std::string plugin = m_program.path() + "libCheckbench.so";
    std::optional<size_t> position;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->GetDescription().find("\t66. Measure Wavelength") != std::string::npos &&
            entries[i]->GetDescription().rfind(plugin, 0) == 0)
            position = i;
    ASSERT_TRUE(position.has_value());

    wavelengthrun::Operator person({"WL00001", "WL00002"});
    CRunEndReport owed;
    // The item's code is the measurement's: 0 for a module measured.
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(*position), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_EQ(person.Boxes(), std::vector<std::string>{});
    ASSERT_TRUE(person.Finished());
    EXPECT_EQ(person.Measured(), 2u);
    // One driver session for both modules, closed by Exit.
    EXPECT_EQ(m_station.CountOf("SWDinit"), 1);
    EXPECT_EQ(m_station.CountOf("SWDclose"), 1);

    const std::vector<std::string> lines = m_station.DbLines();
    ASSERT_EQ(lines.size(), 2u);
    // The service hands the item no results record, so no bin is decided.
    ASSERT_GT(m_station.TruthBinNumber(), 0);
    ASSERT_NO_FATAL_FAILURE(m_station.ExpectModule("WL00001", lines[0], false));
    ASSERT_NO_FATAL_FAILURE(m_station.ExpectModule("WL00002", lines[1], false));
    EXPECT_NE(lines[0].find("4711-CIS"), std::string::npos) << lines[0];
    // Nor does the result ini hold more than the serial and the time.
    CIni ini;
    ini.Load(m_station.ResultIni("WL00001"));
    EXPECT_EQ(ini.GetSectionKeys("MeasureWavelength"), (std::vector<std::string>{"Serial No.", "CurrentTimeUTC"}));
    // The result-database program was started with the station's parameters.
    for (int i = 0; i < 2000 && !fs::exists(m_station.ProgramArguments()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(wavelengthrun::ReadText(m_station.ProgramArguments()),
              std::string(WAVELENGTH_STUB_DB_PROGRAM) + "\n" + m_station.ProgramArguments() + "\n" +
                  m_station.DbFile() + "\n");
}

}  // namespace
