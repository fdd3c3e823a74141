// The scanner checks end to end: the scanner library and the network scanner
// emulator on loopback under the manual clock. The transport moves the sheet
// in time at the speed the test sets (and stalls when told), the Ethernet
// port passes frames through its loopback connector, the temperature sensor
// and the usage record report what the station holds, and the self test
// reports the dark and lit levels of the optical model's cameras.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "checks/TaskCheckFirstPixel.h"
#include "checks/TaskCheckScannerSelfTest.h"
#include "checks/TaskEthernetLoopbackTest.h"
#include "checks/TaskMotorStallTest.h"
#include "checks/TaskTemperatureChecks.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/notify.h"

namespace {

using namespace qln::worker;

// Turns a worker error number into the form DoTask returns, so an expected 1242 is compared after
// the same conversion; 0 is compared directly as success.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Swallows the notices the tasks give, so a run neither shows nor waits for them.
void Quiet(plat::NotifyKind, const std::string&, const std::string&) {}

// Each test opens a station with its own emulator settings, prepares a task on the shared scanner
// m_s, runs DoTask and reads the written entries back through Value. Scanner, clock and m_results
// belong to the fixture, so a test that loops over cases has to stop the station and load another
// result file itself.
class ScannerChecksEmulatorTest : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        // The cancel state and the notify handler are static, not part of the fixture, so they
        // outlive a test. Both are set here and put back in TearDown, or one test would influence
        // the next.
        CCancel::Reset();
        m_previousNotify = plat::SetNotifyHandler(&Quiet);
    }
    void TearDown() override
    {
        // On failure the end of the library's log goes to stderr, at most 6000 characters: a log
        // of 10000 is shown from 4000, a shorter one from 0.
        if (HasFailure()) {
            std::ifstream in(m_root.sub("service.log"));
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::cerr << text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
        }
        qlntest::OpticsStationTest::TearDown();
        plat::SetNotifyHandler(m_previousNotify);
        CCancel::Reset();
    }
    // A plain station with what `adjust` sets.
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& adjust)
    {
        // The ASSERTs below end only this helper, not the test that called it. Callers therefore
        // wrap Open in ASSERT_NO_FATAL_FAILURE, without which they would go on with a scanner that
        // is not open.
        StartStation("QLNEMU-SERVICE", "SVC12345", adjust);
        HookLibrary("service.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        m_results.Load(m_root.sub("result.ini"));
    }
    // The task gets a pointer to m_results, so that object must outlive the task, and Value sees
    // what the task wrote without loading the file again.
    void Prepare(CTaskBase& task, const std::string& section)
    {
        task.m_ptrScanner = &m_s;
        task.m_strSection = section;
        task.SetResultStore(true, &m_results);
        task.SetResultFolder(m_root.sub("out"));
        task.m_bCheckOriginal = false;
    }
    std::string Value(const std::string& section, const std::string& key)
    {
        return m_results.GetString(section, key, "<none>");
    }
    // Reads the manual clock, so a test can expect exact durations without depending on how fast
    // the machine is.
    uint64_t Now() { return m_clock.clock().NowMs(); }

    CIni m_results;
    plat::NotifyHandler m_previousNotify = nullptr;
};

TEST_F(ScannerChecksEmulatorTest, MotorStallPassesAHealthyTransportAndFailsAStall)
{
    // A lengthInch of 0 leaves the sheet length for the task to measure; a given length skips
    // that, and MeasuredLength_inch then stays "-1". stopShort is in 1/1200 inch, so 120 is 0.1
    // inch.
    struct Case {
        const char* what;
        int stallPercent;
        int32_t stopShort;
        double lengthInch;
        int error;
        const char* speedLine;
        const char* measured;
    };
    // The healthy 24.00 is 30 inches in 1.25 s. At a fifth of 20 inches per second the slow 20
    // inches take 5 s instead of 1 s, so the move lasts 5.25 s and gives 5.71. Stopping short
    // gives 29.9 inches in 1.25 s, 23.92: fast enough, so that case can fail only on the position.
    const std::vector<Case> cases = {
        {"healthy", 100, 0, 0, 0, "24.00 >= 16.00: OK", "30"},
        {"slowed to a fifth over 20 inches", 20, 0, 0, Code(1242), "5.71 < 16.00: FAILED", "30"},
        {"stopping 0.1 inch short of 30 inches", 100, 120, 30, Code(1242), "23.92 >= 16.00: OK", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Open([&](qlnemu::ScannerSettings& s) {
            s.serviceChecks.timedPaperMoves = true;
            s.serviceChecks.sheetLengthUnits = 30 * 1200;
            s.serviceChecks.stallFromUnits = 5 * 1200;
            s.serviceChecks.stallToUnits = 25 * 1200;
            // The slow stretch from 5 to 25 inches is set in every case; at 100 percent it has no
            // effect.
            s.serviceChecks.stallSpeedPercent = c.stallPercent;
            s.serviceChecks.stopShortUnits = c.stopShort;
        }));
        CTaskMotorStallTest task(&m_s);
        Prepare(task, "MotorStallTest");
        task.m_dTestLengthInch = c.lengthInch;
        task.m_iPaperMoveTimeoutSec = 10;
        task.m_dTestMoveSpeedIps = 20;
        // The 0.1 inch of the third case is twice this limit.
        task.m_dPositionDiffLimitInch = 0.05;
        task.m_dMeasuredSpeedLimitIps = 16;
        // The index comes from the element's address, which works only because c is a reference
        // into the vector. The cases get stall0.ini to stall2.ini, so no entry of an earlier case
        // can satisfy a later one.
        m_results.Load(m_root.sub(std::string("stall") + std::to_string(&c - cases.data()) + ".ini"));
        const uint64_t start = Now();
        EXPECT_EQ(task.DoTask(), c.error);
        EXPECT_EQ(Value("MotorStallTest", "MeasuredLength_inch"), c.measured);
        EXPECT_EQ(Value("MotorStallTest", "MeasuredSpeed_ips"), c.speedLine);
        // The tested length is reported only on success: the slowed case has measured 30 inches
        // and still gives "-1" here.
        EXPECT_EQ(Value("MotorStallTest", "TestedLength_inch"), c.error == 0 ? "30" : "-1");
        // The moves took their time on the platform clock.
        EXPECT_GT(Now() - start, 2500u);
        // The sheet is loaded again and the scanner's own speed is back.
        const qlnemu::StationState state = m_emulator->GetStationState(0);
        EXPECT_EQ(state.paper, 0x30);
        EXPECT_EQ(state.position, 0);
        EXPECT_EQ(m_emulator->BufferContents(0, 11), (std::vector<uint8_t>{0, 0, 0, 0}));
        // The next case starts a new station with other settings, so this one has to go first.
        StopStation();
    }
}

TEST_F(ScannerChecksEmulatorTest, LoopbackPassesWithTheConnectorAndFailsWithout)
{
    for (const bool connector : {true, false}) {
        SCOPED_TRACE(connector);
        ASSERT_NO_FATAL_FAILURE(
            Open([&](qlnemu::ScannerSettings& s) { s.serviceChecks.loopbackConnector = connector; }));
        m_results.Load(m_root.sub(connector ? "with.ini" : "without.ini"));
        CTaskEthernetLoopbackTest task(&m_s);
        Prepare(task, "EthernetLoopbackTest");
        // With the connector the second speed adds 2 s to the 12 s of the first, although its
        // frames alone need 1.2 s. Without it the task ends after the first speed, so the 1000
        // Mbit/s entry is missing altogether.
        const uint64_t start = Now();
        EXPECT_EQ(task.DoTask(), connector ? 0 : Code(1074));
        EXPECT_EQ(Value("EthernetLoopbackTest", "100Mbit/s_FramesReceived"),
                  connector ? "100000\t(100000) OK" : "0\t(100000) Failed");
        EXPECT_EQ(Value("EthernetLoopbackTest", "1000Mbit/s_FramesReceived"),
                  connector ? "100000\t(100000) OK" : "<none>");
        // 100 000 frames of 12 000 bits: 12 s at 100 Mbit/s, 1.2 s at 1000.
        EXPECT_EQ(Now() - start, connector ? 14000u : 12000u);
        StopStation();
    }
}

TEST_F(ScannerChecksEmulatorTest, TemperaturesOfTheStation)
{
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) {
        // The index selects a temperature band: 3 is 25 to 29 degrees and 5 is 35 to 39, as the
        // result keys below show. Bands not set here stay at 0.
        s.usage.temperatureAreas[3] = 12;
        s.usage.temperatureAreas[5] = 40;
        s.usage.temperatureAreas[6] = 2;
    }));
    CTaskCheckActualSensorTemperature now(&m_s);
    Prepare(now, "CheckActualSensorTemperature");
    now.m_Check.m_iMinimum = 10;
    now.m_Check.m_iMaximum = 40;
    EXPECT_EQ(now.DoTask(), 0);
    EXPECT_EQ(Value("CheckActualSensorTemperature", "ActualTemperature_degrees"),
              "35\t(From 10 degrees to 40 degrees) OK");

    CTaskTempSensor areas(&m_s);
    Prepare(areas, "TempSensor");
    areas.m_Required[3] = true;
    areas.m_Required[5] = true;
    // The required areas hold 12 and 40, one on each side of this threshold, and the check passes
    // with both.
    areas.m_iThreshold = 30;
    EXPECT_EQ(areas.DoTask(), 0);
    EXPECT_EQ(Value("TempSensor", "Temperature_Area_(25_29)"), "12");
    EXPECT_EQ(Value("TempSensor", "Temperature_Area_(35_39)"), "40");
    EXPECT_EQ(Value("TempSensor", "Temperature_Area_(70_100)"), "0");
    EXPECT_EQ(Value("TempSensor", "Temperature Threshold"), "30");

    // An area the station never reached.
    CTaskTempSensor missed(&m_s);
    Prepare(missed, "TempSensor");
    // Nothing was set for area 12, so requiring it must fail.
    missed.m_Required[12] = true;
    EXPECT_EQ(missed.DoTask(), Code(1040));
}

TEST_F(ScannerChecksEmulatorTest, AWeakLampOnCameraBFailsTheSelfTest)
{
    ASSERT_NO_FATAL_FAILURE(OpenOpticsStation("QLNEMU-SELFTEST", "SLF12345", "service.log", "cis-modes",
                                              [](qlnemu::ScannerSettings& s) {
                                                  s.optics.cameras = 3;
                                                  s.cameraCount = 3;
                                                  // Three cameras of 8 inches each, in 1/1200 inch:
                                                  // 28800 units.
                                                  s.widthUnits = 3 * 8 * 1200;
                                                  // One lamp factor for each camera; the second has a
                                                  // tenth of the light.
                                                  s.serviceChecks.selfTestLamp = {1.0, 0.1, 1.0};
                                              },
                                              false));
    m_results.Load(m_root.sub("result.ini"));
    CTaskCheckScannerSelfTest task(&m_s);
    Prepare(task, "CheckScannerSelfTest");
    task.m_iLimitLightTest = 60;
    EXPECT_EQ(task.DoTask(), Code(942));
    EXPECT_EQ(task.GetHelpMask(), 0x0F000000u);
    // Stops the test if the size is wrong, since the lines below index three elements.
    ASSERT_EQ(task.m_CameraMinimum.size(), 3u);
    EXPECT_GE(task.m_CameraMinimum[0], 60);
    EXPECT_LT(task.m_CameraMinimum[1], 60);
    EXPECT_GE(task.m_CameraMinimum[2], 60);
    EXPECT_EQ(Value("CheckScannerSelfTest", "FWLimitLightTest_Green"), "40");

    // A pending diagnostic error fails before any level is read.
    qlnemu::StationStatus status = m_emulator->GetStationStatus(0);
    // The status is a local copy: the error is added to what the station already reports, and
    // takes effect only once the copy is set back.
    status.diagnosticErrors.push_back({0x1234, "lamp error"});
    m_emulator->SetStationStatus(0, status);
    CTaskCheckScannerSelfTest again(&m_s);
    Prepare(again, "CheckScannerSelfTest2");
    again.m_iLimitLightTest = 60;
    // The lamp of the second camera is still weak, yet the result is 940 and not 942, so the
    // diagnostic error is checked first.
    EXPECT_EQ(again.DoTask(), Code(940));
    // The largest 32-bit signed integer: no level was read that could have lowered it.
    EXPECT_EQ(Value("CheckScannerSelfTest2", "LightTestWorst"), "2147483647");
}

TEST_F(ScannerChecksEmulatorTest, TheFirstPixelOfTheFrontSheet)
{
    struct Case {
        double offsetMm;
        int error;
    };
    // With the limit of 0.5 mm, 0.3 passes and 0.8 fails; -0.3 shows that an offset to the other
    // side keeps its sign in the measurement.
    for (const Case& c : std::vector<Case>{{0.3, 0}, {0.8, Code(1021)}, {-0.3, 0}}) {
        SCOPED_TRACE(c.offsetMm);
        ASSERT_NO_FATAL_FAILURE(OpenOpticsStation("QLNEMU-FRONT", "FRN12345", "service.log", "cis-modes",
                                                  [&](qlnemu::ScannerSettings& s) {
                                                      s.optics.cameras = 3;
                                                      s.cameraCount = 3;
                                                      s.widthUnits = 3 * 8 * 1200;
                                                      s.optics.sheet = qlnemu::optics::SheetKind::FrontSheet;
                                                      s.serviceChecks.frontSheetOffsetMm = c.offsetMm;
                                                  },
                                                  true));
        m_results.Load(m_root.sub("front" + std::to_string(c.error) + ".ini"));
        CTaskCheckFirstPixel task(&m_s);
        Prepare(task, "CheckFirstPixel");
        task.m_dLimitMm = 0.5;
        task.m_bSaveScansOnError = false;
        EXPECT_EQ(task.DoTask(), c.error);
        EXPECT_NEAR(task.m_Check.m_dOffsetMm, c.offsetMm, 0.05);
        // Only the verdict between its brackets is compared, because the text around it changes
        // with the measured value.
        EXPECT_NE(Value("CheckFirstPixel", "First_Pixel_Offset_mm").find(c.error == 0 ? ") OK  (" : ") Failed  ("),
                  std::string::npos);
        StopStation();
    }
}

}  // namespace
