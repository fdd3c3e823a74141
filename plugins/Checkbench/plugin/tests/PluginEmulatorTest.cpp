// The built libCheckbench.so loaded by its absolute path through the hosts'
// CTestItemPlugin, over the scanner library and the network scanner
// emulator, offscreen: "52. Clean Scanner" reads the station's real sensors
// once a second (the emulator's script is the truth) and ends with 0 when the
// button is clicked in the done state; on a scanner that refuses every read
// the dialog waits and Cancel ends it with 1068. The host's handle answers a
// status read afterwards.
#include <gtest/gtest.h>

#include <optional>

#include "CheckbenchTestApp.h"
#include "EmulatorStationTest.h"
#include "errors/ErrorTables.h"
#include "platform/module.h"
#include "plugins/TestItemPlugin.h"

namespace {

using checkbenchtest::Button1;
using checkbenchtest::ClickWhenOk;
using checkbenchtest::WhileShown;

constexpr char kTitle[] = "52. Clean Scanner";

class CheckbenchPluginOnEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-CBCLEAN", "CBC000000001"));
        ASSERT_NO_FATAL_FAILURE(HookLibrary("checkbench_plugin.log"));
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        std::string why;
        ASSERT_EQ(m_plugin.Load(CHECKBENCH_PLUGIN, &why), 0u) << why;
    }
    void TearDown() override
    {
        m_plugin.Unload();
        EmulatorStationTest::TearDown();
    }
    // The host's handle still works: a status read answers.
    void ExpectHandleAnswers()
    {
        uint8_t status[32] = {};
        int received = 0;
        EXPECT_EQ(m_s.ReadStatus(status, received, sizeof status), 0);
        EXPECT_GT(received, 0);
    }

    CTestItemPlugin m_plugin;
};

TEST_F(CheckbenchPluginOnEmulator, CleanScannerEndsWithZeroAfterElevenClearTicks)
{
    const auto names = m_plugin.GetNames();
    ASSERT_EQ(std::count(names.begin(), names.end(), kTitle), 1);
    // A set tick and a refused one among the clear ones: neither counts.
    m_emulator->SetRealSensorScript(0, {0, 0x20, std::nullopt, 0});
    auto click = ClickWhenOk();
    EXPECT_EQ(m_plugin.RunByName(kTitle, m_s.GetHandle(), 0), 0u);
    EXPECT_TRUE(click->Finished());
    // 11 counted ticks and the two that did not count; the timer stopped then.
    EXPECT_EQ(m_emulator->RealSensorReads(0), 13u);
    ExpectHandleAnswers();
}

TEST_F(CheckbenchPluginOnEmulator, RefusedReadsKeepTheDialogWaitingUntilCancel)
{
    m_emulator->SetRealSensorScript(0, {std::nullopt});
    size_t readsAtCancel = 0;
    WhileShown cancel([&](QDialog& d) {
        if (m_emulator->RealSensorReads(0) < 2) return false;
        EXPECT_EQ(Button1(d)->text(), "&Cancel");
        readsAtCancel = m_emulator->RealSensorReads(0);
        Button1(d)->click();
        return true;
    });
    EXPECT_EQ(m_plugin.RunByName(kTitle, m_s.GetHandle(), 0), ToQlnResult(1068));
    EXPECT_EQ(ToQlnResult(1068), 0x8437042Cu);
    for (int i = 0; i < 30; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(m_emulator->RealSensorReads(0), readsAtCancel);
    ExpectHandleAnswers();
}

}  // namespace
