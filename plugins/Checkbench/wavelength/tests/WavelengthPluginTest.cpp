// "66. Measure Wavelength" through the hosts' plug-in entry (CTestItemPlugin
// over the built libCheckbench.so, as a host that hands its records runs
// it): a global caption, the host's settings record and a results record.
// The dialog reads its own settings from the host program's ini (which
// replace the host's record for the test), two modules are measured, and
// the database lines name the truth's bin: the bin is decided into the
// results record, which the service host does not hand.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>

#include <string>
#include <vector>

#include "CheckbenchTestApp.h"
#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "StationRun.h"
#include "environment/Ini.h"
#include "fidello/TaskParamRecords.h"
#include "plugins/TestItemPlugin.h"
#include "results/ResultsCheckItems.h"

namespace {

class WavelengthPlugin : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        std::string why;
        ASSERT_TRUE(m_station.ConfigureSpectrometer(why)) << why;
        m_station.WriteHostIni(WAVELENGTH_STUB_DB_PROGRAM);
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-CBWLPLUG", "CBW000000067", [](qlnemu::ScannerSettings& s) {
            s.cameraCount = 2;
            s.cisModule = wavelengthrun::spectral::CisModuleLeds{};
        }));
        m_view = m_emulator.get();
        ASSERT_NO_FATAL_FAILURE(HookLibrary("wavelength_plugin.log"));
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_plugin.Load(CHECKBENCH_PLUGIN, &why), 0u) << why;
        CCaption::SetGlobalCaptionPointer("Wavelength Station 4");
    }
    void TearDown() override
    {
        CCaption::SetGlobalCaptionPointer(nullptr);
        m_plugin.Unload();
        m_view = nullptr;
        EmulatorStationTest::TearDown();
    }

    CTestItemPlugin m_plugin;
    qlnemu::CScannerEmulator* m_view = nullptr;
    wavelengthrun::Station m_station{m_root.sub("station"), m_view};
};

TEST_F(WavelengthPlugin, TwoModulesWithTheHostsResultsRecordNameTheTruthsBin)
{
    qln::worker::WavelengthParamRecord host;
    host.Bins = {{1, 1, 1, 2, 2, 2, "BIN 9"}};
    CResults_MeasureWavelength results;
    wavelengthrun::Operator person({"WL00011", "WL00012"});
    EXPECT_EQ(m_plugin.RunByName("66. Measure Wavelength", m_s.GetHandle(), 0,
                                 static_cast<qln::worker::TaskParamRecord*>(&host), static_cast<CResults_Base*>(&results)),
              0u);
    EXPECT_EQ(person.Boxes(), std::vector<std::string>{});
    ASSERT_TRUE(person.Finished());
    EXPECT_EQ(person.Measured(), 2u);
    EXPECT_EQ(person.DialogTitle(), "Wavelength Station 4");
    // The host's record stays the host's.
    ASSERT_EQ(host.Bins.size(), 1u);
    EXPECT_EQ(host.Bins[0].Name, "BIN 9");

    const int bin = m_station.TruthBinNumber();
    ASSERT_GT(bin, 0);
    EXPECT_EQ(results.m_strBin, "BIN " + std::to_string(bin));
    const std::vector<std::string> lines = m_station.DbLines();
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(m_station.ExpectModule("WL00011", lines[0], true));
    ASSERT_NO_FATAL_FAILURE(m_station.ExpectModule("WL00012", lines[1], true));

    // The second module's result ini holds the results record's values as
    // they were written ("%4.2f" peaks), within a pixel step of the truth.
    CIni ini;
    ini.Load(m_station.ResultIni("WL00012"));
    const auto truth = m_station.Truth();
    const char* keys[3] = {"RED", "Green", "Blue"};
    const int colours[3] = {qln::checkbench::kRed, qln::checkbench::kGreen, qln::checkbench::kBlue};
    for (int c = 0; c < 3; ++c) {
        char text[32];
        std::snprintf(text, sizeof text, "%4.2f", static_cast<double>(results.m_fSinglePeak[colours[c]]));
        EXPECT_EQ(ini.GetString("MeasureWavelength", keys[c], ""), text) << keys[c];
        EXPECT_NEAR(results.m_fSinglePeak[colours[c]], truth.centreNm[static_cast<size_t>(c)], wavelengthrun::kStepNm)
            << keys[c];
    }
    for (const char* key : {"RED Base", "GREEN Base", "BLUE Base", "RED Max", "GREEN Max", "Blue Max", "Base_RGB",
                            "RGB RED Max", "RGB GREEN Max", "RGB BLUE Max"})
        EXPECT_FALSE(ini.GetString("MeasureWavelength", key, "").empty()) << key;
    EXPECT_EQ(m_station.CountOf("SWDclose"), 1);
}

}  // namespace
