// CScanner end to end: the scanner library over loopback to the network
// scanner emulator, all waits on a manual clock.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "emulator/pipeline_model.h"
#include "emulator/scanner_emulator.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "ScannerTestFiles.h"
#include "scanner/CScanner.h"
#include "ScannerEmulatorRig.h"

namespace {

namespace fs = std::filesystem;
using scannertest::EmulatorFixture;
using scannertest::kSerial;

// The station is started with unchanged settings and no scanner open, so the tests below cover
// lookup, open and close themselves. Fixtures further down start it inside the test, where each
// case can adjust the settings first.
class ScannerEmulator : public EmulatorFixture {
protected:
    void SetUp() override { StartEmulator(nullptr); }
};

// The steps form one session and build on each other: paper must be loaded before it is positioned
// or scanned, and the reboot runs on the scanner opened at the top. ASSERT guards the steps that
// the rest depends on, EXPECT the others.
TEST_F(ScannerEmulator, RegisterOpenIdentifyMoveScanAndWarmReboot)
{
    const int id = NetworkScannerId(m_s);
    ASSERT_GE(id, 100);
    ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    EXPECT_TRUE(m_s.IsScannerOpened());

    // Identity.
    EXPECT_EQ(m_s.GetScannerNameWithConnection().substr(m_s.GetScannerNameWithConnection().size() - 13),
              " ( ETHERNET )");
    EXPECT_EQ(m_s.GetCameraCount(), 4);
    EXPECT_TRUE(m_s.IsColorScanner());
    EXPECT_EQ(m_s.GetScannerFamily(), 255);
    EXPECT_EQ(m_s.GetScannerWidthInches(), 36);
    EXPECT_FALSE(m_s.IsPipralScanner());
    EXPECT_GT(m_s.GetFirmwareRevision(), 0);

    // Paper: load, position, unload.
    EXPECT_TRUE(m_s.HasPaperTransport());
    EXPECT_EQ(m_s.LoadPaper(false), 0);
    EXPECT_EQ(m_s.GetPaperStatus(), 48);
    EXPECT_EQ(m_s.PositionPaper(1200), 0);
    // Both start at 0 and the wanted values are 48 and 1200, so a call that returned true without
    // filling them would fail the test.
    int status = 0;
    int position = 0;
    ASSERT_TRUE(m_s.GetPaperStatusAndPosition(status, position));
    EXPECT_EQ(status, 48);
    EXPECT_EQ(position, 1200);
    EXPECT_EQ(m_s.UnloadPaperAndWait(-1), 0);
    EXPECT_EQ(m_s.GetPaperStatus(), 0);
    EXPECT_TRUE(m_s.IsNoPaper());

    // A grey and a colour page of one inch by one inch at 200 dpi.
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    m_s.m_bUse_CIS_LightOff = false;
    // Window lengths count 1200 units to the inch. 1200 by 1200 units at 200 dpi is 200 by 200
    // pixels, so mode 2 with one byte a pixel gives 40000 bytes, and mode 3 below with three bytes
    // gives 120000.
    ASSERT_EQ(m_s.SetScanWindow(2, 200, 0, 0, 1200, 1200, 0, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(m_s.SendScanCommand(0), 0);
    // The status has to be checked before the data is read: 36 holds while the scan is running,
    // and a scan read to its end leaves another status (see StationPaper).
    EXPECT_EQ(m_s.GetPaperStatus(), 36);
    EXPECT_EQ(ReadWholeScan(), 200u * 200u);
    EXPECT_EQ(m_s.StopScan(), 0);
    ASSERT_EQ(m_s.SetScanWindow(3, 200, 0, 0, 1200, 1200, 0, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(m_s.SendScanCommand(0), 0);
    EXPECT_EQ(ReadWholeScan(), 3u * 200u * 200u);
    EXPECT_EQ(m_s.StopScan(), 0);
    EXPECT_EQ(m_s.ScanCount(), 2);

    // A warm reboot through Calport, then the wait for the scanner.
    EXPECT_EQ(m_s.Diagnostics().EnterTestMode(), 0);
    // State 6 is test mode and 4 is ready. Seeing 6 first shows that the final 4 comes from the
    // reboot and the wait, and is not left over from before.
    EXPECT_EQ(m_s.GetScannerStateByte(), 6);
    EXPECT_EQ(m_s.Diagnostics().WarmReboot(), 0);
    // The limit of 60 is in seconds of the manual clock, so a long wait costs the test no real
    // time.
    EXPECT_EQ(m_s.WaitForScannerReadyAfterReboot(60, false), 0);
    EXPECT_EQ(m_s.GetScannerStateByte(), 4);

    // With true, closing the scanner closes the library too, which is why both flags are checked
    // afterwards.
    EXPECT_EQ(m_s.CloseScanner(true), 0);
    EXPECT_FALSE(m_s.IsScannerOpened());
    EXPECT_FALSE(m_s.IsLibraryOpened());
}

// A program that closes the library and opens it again finds the station its
// settings name by then, and drives it like the first.
TEST_F(ScannerEmulator, OpensAgainAfterTheLibraryIsClosed)
{
    ASSERT_EQ(m_s.OpenScanner(EmulatedScannerId(), false), 0);
    EXPECT_EQ(m_s.LoadPaper(false), 0);
    ASSERT_EQ(m_s.CloseScanner(true), 0);
    ASSERT_FALSE(m_s.IsLibraryOpened());

    // The port is noted before StartStation replaces the emulator. A different port afterwards
    // proves that the second half talks to a new station and not to the first one's address.
    const auto firstPort = m_emulator->CommandPort(0);
    StartStation(nullptr);
    ASSERT_NE(m_emulator->CommandPort(0), firstPort);
    // A second wrapper object takes over while m_s stays closed, so nothing that m_s remembers can
    // help the reopening.
    CScanner again;
    const int id = NetworkScannerId(again);
    ASSERT_GE(id, 100);
    ASSERT_EQ(again.OpenScanner(id, false), 0);
    EXPECT_EQ(again.LoadPaper(false), 0);
    EXPECT_EQ(again.GetPaperStatus(), 48);
    // The new emulator has its own command log, so an entry in it shows that the commands reached
    // this station.
    EXPECT_FALSE(m_emulator->CommandLog().empty());
    EXPECT_EQ(again.CloseScanner(true), 0);
    EXPECT_FALSE(again.IsLibraryOpened());
}


using Adjust = std::function<void(qlnemu::ScannerSettings&)>;

// One fixture for all table-driven suites. Each suite supplies its case struct and takes an alias
// such as StationOpen, because TEST_P needs a plain name without template brackets.
template <class Case>
class Station : public EmulatorFixture, public ::testing::WithParamInterface<Case> {};

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    // GoogleTest accepts only letters, digits and underscores in these names: "byte 7 bit 0"
    // becomes "byte_7_bit_0". Names within a table must still differ after the replacement, since
    // duplicates are refused.
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// ---------------------------------------------------------------- open

struct OpenCase {
    const char* name;
    // A step is a state byte, a number of answers and a time in milliseconds. {10, 0, 1500} holds
    // state 10 for 1500 ms, and {10, 0, 0} as the last step holds it for good.
    std::vector<qlnemu::StateStep> startStates;
    int result;
    bool opened;
    // Both bounds are in manual clock time and inclusive. 0 and 0 demand that the open does not
    // wait at all.
    uint64_t minMs;
    uint64_t maxMs;
};

using StationOpen = Station<OpenCase>;

TEST_P(StationOpen, StateAtOpenDecidesTheResultAndTheWait)
{
    const OpenCase& c = GetParam();
    StartEmulator(nullptr);
    // The id is looked up before the script and the time measurement start, so that only
    // OpenScanner is measured.
    const int id = EmulatedScannerId();
    // The state script starts from here, as if the scanner had just been
    // switched on.
    qlnemu::StationStatus status = m_emulator->GetStationStatus(0);
    // Only the script is replaced in a copy of the current status, which leaves the station's
    // other status values as they were.
    status.startStates = c.startStates;
    m_emulator->SetStationStatus(0, status);
    const uint64_t start = Now();
    EXPECT_EQ(m_s.OpenScanner(id, false), c.result);
    EXPECT_EQ(m_s.IsScannerOpened(), c.opened);
    // IsOpen is true in every case, also after the failed self test open, where IsScannerOpened is
    // false. The two must not be taken for the same question.
    EXPECT_TRUE(m_s.IsOpen());
    EXPECT_GE(Now() - start, c.minMs);
    EXPECT_LE(Now() - start, c.maxMs);
}

// State 7 fails at once, while state 10 is waited for. If it lasts 1500 ms the open ends between
// 1500 and 1700 ms; if it never ends, the scanner is opened anyway after 10 seconds. The 200 ms of
// slack leave room for the polling interval.
const OpenCase kOpenCases[] = {
    {"ready", {{4, 0, 0}}, 0, true, 0, 0},
    {"self test", {{7, 0, 0}}, static_cast<int>(0x823703FFu), false, 0, 0},
    {"state 10 for a while", {{10, 0, 1500}, {4, 0, 0}}, 0, true, 1500, 1700},
    {"state 10 for ever is opened after ten seconds", {{10, 0, 0}}, 0, true, 10000, 10200},
};
INSTANTIATE_TEST_SUITE_P(States, StationOpen, ::testing::ValuesIn(kOpenCases), CaseName<OpenCase>);

// ---------------------------------------------------------------- waits after reboot

struct RebootCase {
    const char* name;
    Adjust adjust;
    // The wait is part of the case, so one test body serves both the wait after a reboot and the
    // one after a model change.
    std::function<int(CScanner&)> wait;
    int result;
    // Reboots as counted by the emulator. They show what the scanner was really told to do, which
    // the wrapper's return value alone would not.
    uint32_t coldReboots;
    uint32_t warmReboots;
    uint64_t minMs;
};

using StationReboot = Station<RebootCase>;

TEST_P(StationReboot, WaitEndsAsTheScannerSays)
{
    const RebootCase& c = GetParam();
    // The scanner is opened with the case's script already in place. Scripts that begin with {4,
    // 2, 0} answer ready twice, so that the open can succeed before the state under test turns up.
    OpenStation(c.adjust);
    const uint64_t start = Now();
    EXPECT_EQ(c.wait(m_s), c.result);
    const qlnemu::StationState st = m_emulator->GetStationState(0);
    EXPECT_EQ(st.coldReboots, c.coldReboots);
    EXPECT_EQ(st.warmReboots, c.warmReboots);
    EXPECT_GE(Now() - start, c.minMs);
    // One upper limit for all cases, twice the longest wait asked for: it catches a wait that runs
    // on after its limit.
    EXPECT_LE(Now() - start, 120000u);
}

const auto kAfterReboot = [](CScanner& s) { return s.WaitForScannerReadyAfterReboot(60, false); };
const auto kAfterModelChange = [](CScanner& s) { return s.WaitForScannerReadyAfterModelChange(30); };

// Safe mode appears twice for the reboot wait: with the last argument false the scanner is cold
// rebooted once, with true the wait returns 0 without a reboot. The model change wait takes at
// least 1000 ms even when the scanner is ready, and a reboot raises that to 2000 ms.
const RebootCase kRebootCases[] = {
    {"ready", nullptr, kAfterReboot, 0, 0, 0, 0},
    // Polled every 500 ms through the states of the cold reboot, after the
    // 2 s that follow it.
    {"safe mode is cold rebooted and polled",
     [](auto& s) {
         s.status.safeMode = true;
         s.status.coldRebootStates = {{1, 3, 0}};
     },
     kAfterReboot, 0, 1, 0, 2000 + 3 * 500},
    {"safe mode not checked", [](auto& s) { s.status.safeMode = true; },
     [](CScanner& s) { return s.WaitForScannerReadyAfterReboot(60, true); }, 0, 0, 0, 0},
    {"never ready", [](auto& s) { s.status.startStates = {{4, 2, 0}, {9, 0, 0}}; },
     [](CScanner& s) { return s.WaitForScannerReadyAfterReboot(5, false); }, 40963, 0, 0, 4000},
    {"model change ready", nullptr, kAfterModelChange, 0, 0, 0, 1000},
    {"model change in safe mode", [](auto& s) { s.status.safeMode = true; }, kAfterModelChange, 0, 1, 0, 2000},
    {"model change state 5", [](auto& s) { s.status.startStates = {{4, 2, 0}, {5, 0, 0}}; }, kAfterModelChange,
     static_cast<int>(ToQlnResult(1012)), 0, 0, 1000},
    {"model change state above 11", [](auto& s) { s.status.startStates = {{4, 2, 0}, {12, 0, 0}}; },
     kAfterModelChange, static_cast<int>(ToQlnResult(846)), 0, 0, 1000},
    {"model change in test mode is warm rebooted",
     [](auto& s) {
         // State 6, test mode, is what triggers the warm reboot here. State 3 then lasts 1000 ms,
         // so the wait must also sit through the time after the reboot.
         s.status.startStates = {{4, 2, 0}, {6, 0, 0}};
         s.status.warmRebootStates = {{3, 0, 1000}};
     },
     kAfterModelChange, 0, 0, 1, 2000},
};
INSTANTIATE_TEST_SUITE_P(Waits, StationReboot, ::testing::ValuesIn(kRebootCases), CaseName<RebootCase>);

// ---------------------------------------------------------------- warm-up and diagnostic bits

struct StatusValueCase {
    const char* name;
    Adjust adjust;
    // How far the manual clock is moved between setting the status and reading it. With 120 s of
    // warm-up, 30000 ms leave 90, and 200000 ms leave 0 and not a negative number.
    uint64_t advanceMs;
    int warmUp;
    uint32_t diagnostic;
};

using StationStatusValues = Station<StatusValueCase>;

TEST_P(StationStatusValues, WarmUpAndDiagnosticErrorAreTheScannersValues)
{
    const StatusValueCase& c = GetParam();
    OpenStation(c.adjust);
    // The countdown starts again with the status settings.
    m_emulator->SetStationStatus(0, m_emulator->GetStationStatus(0));
    // The advance has to follow SetStationStatus. Otherwise it would be lost when the countdown
    // starts again.
    m_clock.clock().Advance(c.advanceMs);
    // Starting at -1 tells a warm-up of 0 that was really delivered from an output that was never
    // written.
    int warmUp = -1;
    EXPECT_EQ(m_s.GetWarmUpValue(&warmUp), 0);
    EXPECT_EQ(warmUp, c.warmUp);
    EXPECT_EQ(static_cast<uint32_t>(m_s.GetDiagnosticErrorFromStatus()), c.diagnostic);
}

// The codes follow the bit number: byte 7 gives 37361 plus the bit, byte 8 gives 37153 plus the
// bit. 0x0F in byte 7 has bit 3 as its highest, so 37361 + 3 = 37364. When both bytes are set,
// byte 8 decides, and 0x04 with 0x01 gives 37153.
const StatusValueCase kStatusValueCases[] = {
    {"nothing", nullptr, 0, 0, 0},
    {"warm up", [](auto& s) { s.status.warmUpSeconds = 120; }, 0, 120, 0},
    {"warm up counted down", [](auto& s) { s.status.warmUpSeconds = 120; }, 30000, 90, 0},
    {"warm up over", [](auto& s) { s.status.warmUpSeconds = 120; }, 200000, 0, 0},
    {"byte 7 bit 0", [](auto& s) { s.status.diagnosticBits7 = 0x01; }, 0, 0, 37361},
    {"byte 7 bit 2", [](auto& s) { s.status.diagnosticBits7 = 0x04; }, 0, 0, 37363},
    {"byte 7 highest bit wins", [](auto& s) { s.status.diagnosticBits7 = 0x0F; }, 0, 0, 37364},
    {"byte 8 over byte 7",
     [](auto& s) {
         s.status.diagnosticBits7 = 0x04;
         s.status.diagnosticBits8 = 0x01;
     },
     0, 0, 37153},
    {"byte 8 bit 2", [](auto& s) { s.status.diagnosticBits8 = 0x04; }, 0, 0, 37155},
};
INSTANTIATE_TEST_SUITE_P(Values, StationStatusValues, ::testing::ValuesIn(kStatusValueCases),
                         CaseName<StatusValueCase>);

// ---------------------------------------------------------------- usage statistics

struct UsageField {
    const char* name;
    // Reads one member as int64_t, so that members of different integer types fit one table and
    // keep their sign.
    std::function<int64_t(const UsageStatistics&)> read;
    int64_t want;
};

class StationUsage : public EmulatorFixture {};

// Every number set here is different, so two fields swapped in the wrapper cannot pass. Negative
// values check the sign, and 0x01020304 with its four different bytes checks the byte order.
TEST_F(StationUsage, EveryFieldIsTheScannersValue)
{
    qlnemu::UsageStatistics u;
    u.scans = 1001;
    u.scansWithExtendedThickness = -1002;
    u.scannedLengthInch = 0x01020304;
    u.movedLengthInch = 1004;
    u.motorCurrentSeconds = 1005;
    u.lightOnSeconds = 1006;
    u.powerUpSeconds = 1007;
    u.powerDownSeconds = 1008;
    u.errors = 1009;
    u.flashWrites = -1010;
    u.calibrations = 1011;
    u.lastCalibrationTime = "2026-12-17 10:11:12";
    u.documentLoads = 1012;
    u.coldBoots = 1013;
    u.warmBoots = 1014;
    u.boots = 1015;
    u.bornOnDate = "2025-02-03";
    u.outOfBoxTimeLeft = 1016;
    // Area 0 gets -1, area 1 gets -101, area 2 gets -201 and so on, which makes each area
    // recognisable by its value.
    for (size_t i = 0; i < u.temperatureAreas.size(); ++i)
        u.temperatureAreas[i] = static_cast<int16_t>(-100 * static_cast<int>(i) - 1);
    u.selftestTemperatureSum = 0x7F000001;
    u.selftestTemperatureAdds = 1017;
    OpenStation([&u](auto& s) { s.usage = u; });

    UsageStatistics r;
    ASSERT_EQ(m_s.ReadUsageStatistics(&r), 0);
    std::vector<UsageField> fields = {
        {"scans", [](const auto& x) { return x.iNumberOfScans; }, u.scans},
        {"extended thickness", [](const auto& x) { return x.iNumberOfScansWithExtendedThickness; },
         u.scansWithExtendedThickness},
        {"scanned length", [](const auto& x) { return x.iTotalLengthOfScannedDocuments_Inch; }, u.scannedLengthInch},
        {"moved length", [](const auto& x) { return x.iTotalLengthDocumentsMovement_Inch; }, u.movedLengthInch},
        {"motor", [](const auto& x) { return x.iTotalTime_MotorCurrent_Sec; }, u.motorCurrentSeconds},
        {"light", [](const auto& x) { return x.iTotalTime_LightOn_Sec; }, u.lightOnSeconds},
        {"power up", [](const auto& x) { return x.iTotalTime_PowerUp_Sec; }, u.powerUpSeconds},
        {"power down", [](const auto& x) { return x.iTotalTime_PowerDown_Sec; }, u.powerDownSeconds},
        {"errors", [](const auto& x) { return x.iNumber_OfErrors; }, u.errors},
        {"flash writes", [](const auto& x) { return x.iNumber_WritsToFlash; }, u.flashWrites},
        {"calibrations", [](const auto& x) { return x.iNumber_Calibrations; }, u.calibrations},
        {"document loads", [](const auto& x) { return x.iNumber_DocumentLoads; }, u.documentLoads},
        {"cold boots", [](const auto& x) { return x.iNumber_ColdBoots; }, u.coldBoots},
        {"warm boots", [](const auto& x) { return x.iNumber_WarmBoots; }, u.warmBoots},
        {"boots", [](const auto& x) { return x.iNumber_Boots; }, u.boots},
        {"out of box", [](const auto& x) { return x.iOOB_Time_left; }, u.outOfBoxTimeLeft},
        {"self-test sum", [](const auto& x) { return x.iSelftest_temperature_accumulated; }, u.selftestTemperatureSum},
        {"self-test adds", [](const auto& x) { return x.iNo_of_Selftest_temperature_adds; },
         u.selftestTemperatureAdds},
    };
    // The loop variable is captured by value because the readers run only after this loop has
    // ended. All areas share one name in failure messages; the wanted value tells them apart.
    for (size_t i = 0; i < u.temperatureAreas.size(); ++i)
        fields.push_back({"temperature area", [i](const auto& x) { return x.iTemperature_Area[i]; },
                          u.temperatureAreas[i]});
    for (const UsageField& f : fields)
        EXPECT_EQ(f.read(r), f.want) << f.name;
    EXPECT_EQ(std::string(r.txtLastCalibrationTimeStamp), u.lastCalibrationTime);
    EXPECT_EQ(std::string(r.txtBornOnDate), u.bornOnDate);
}

// ---------------------------------------------------------------- firmware trace

struct TraceCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> textCommands;
    // The trace text expected in the log, which also supplies the expected byte count. An empty
    // string selects the check for a trace without bytes.
    std::string logged;
};

using StationTrace = Station<TraceCase>;

TEST_P(StationTrace, TraceIsReadOnceAndLogged)
{
    const TraceCase& c = GetParam();
    OpenStation(nullptr);
    for (const std::string& line : c.lines)
        m_emulator->AppendFirmwareTrace(0, line);
    // The emulator records each text command in its trace as a "text command: " line, so this is a
    // second way to fill the trace before the dump.
    for (const std::string& text : c.textCommands)
        EXPECT_EQ(m_s.SendTextCommand(text.c_str(), 0), 0) << text;
    EXPECT_EQ(m_s.DumpFirmwareTrace(), 0);
    // Dumping takes the lines out of the scanner, so a second dump would find none of them.
    EXPECT_TRUE(m_emulator->FirmwareTrace(0).empty());
    const std::string log = LogText();
    // An empty trace is no error for the caller: DumpFirmwareTrace returned 0 above, and only the
    // log mentions that nothing was read. There are no start and end lines then, hence the early
    // return.
    if (c.logged.empty()) {
        EXPECT_NE(log.find("FW trace - failed or no bytes read, m_ErrorNo: 0, iNrBytesRead: 0"), std::string::npos)
            << log;
        return;
    }
    // "motor ok\nlamp warm\n" is 9 + 10 = 19 bytes. The space after the number keeps 19 from
    // matching the beginning of a longer one such as 190.
    EXPECT_NE(log.find("FW trace - start, iNrBytesRead: " + std::to_string(c.logged.size()) + " "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_NE(log.find("FW trace - end"), std::string::npos);
}

const TraceCase kTraceCases[] = {
    {"empty", {}, {}, ""},
    {"lines", {"motor ok", "lamp warm"}, {}, "motor ok\nlamp warm\n"},
    {"text commands", {}, {"lamp on", "go stop"}, "text command: lamp on\ntext command: go stop\n"},
};
INSTANTIATE_TEST_SUITE_P(Traces, StationTrace, ::testing::ValuesIn(kTraceCases), CaseName<TraceCase>);

// ---------------------------------------------------------------- black level

struct BlackLevelCase {
    const char* name;
    Adjust adjust;
    // When empty, the log must not contain any black level status at all.
    std::string logged;
    std::vector<uint8_t> values;
};

using StationBlackLevel = Station<BlackLevelCase>;

TEST_P(StationBlackLevel, StopLogsTheStatusTextAndTheValuesAreRead)
{
    const BlackLevelCase& c = GetParam();
    OpenStation(c.adjust);
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    m_s.m_bUse_CIS_LightOff = false;
    ASSERT_EQ(m_s.SetScanWindow(2, 200, 0, 0, 1200, 1200, 0, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(m_s.SendScanCommand(0), 0);
    // The scan is stopped without reading its data. The status text is looked for only after this
    // call, because stopping is what logs it.
    EXPECT_EQ(m_s.StopScan(), 0);
    const std::string log = LogText();
    if (c.logged.empty())
        EXPECT_EQ(log.find("Black level status"), std::string::npos) << log;
    else
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;

    // The words as the scanner sends them.
    std::vector<uint8_t> values(8, 0xEE);
    // The buffer is filled with 0xEE beforehand, so bytes that the call leaves alone stay visible:
    // without black level values only the first two are overwritten, with zeros.
    EXPECT_EQ(m_s.ReadBlackLevelValues(reinterpret_cast<short*>(values.data()), 8), 0);
    EXPECT_EQ(values, c.values);
}

// The words arrive with the high byte first: 300 is 1 * 256 + 44 and shows up as 1, 44. Three
// levels for four cameras start over, so the fourth camera gets 100 again.
const BlackLevelCase kBlackLevelCases[] = {
    {"none", nullptr, "", {0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    {"status and values",
     [](auto& s) {
         s.blackLevelStatus = true;
         s.blackLevelValues = true;
         s.blackLevels = {100, 200, 300};
     },
     "Black level status: cameras 4, levels 100 200 300",
     {0, 100, 0, 200, 1, 44, 0, 100}},
    {"default values",
     [](auto& s) {
         s.blackLevelStatus = true;
         s.blackLevelValues = true;
     },
     "Black level status: cameras 4", {0, 10, 0, 10, 0, 10, 0, 10}},
};
INSTANTIATE_TEST_SUITE_P(Levels, StationBlackLevel, ::testing::ValuesIn(kBlackLevelCases),
                         CaseName<BlackLevelCase>);

// ---------------------------------------------------------------- gamma and levels

struct SentCase {
    const char* name;
    Adjust adjust;
    std::function<int(CScanner&)> send;
    // Data type and qualifier together select which of the blocks received by the emulator is
    // handed to the check.
    uint8_t dataType;
    uint16_t qualifier;
    std::function<void(const std::vector<uint8_t>&)> check;
};

using StationSent = Station<SentCase>;

TEST_P(StationSent, ScannerKeepsWhatTheWrapperSent)
{
    const SentCase& c = GetParam();
    OpenStation(c.adjust);
    ASSERT_EQ(c.send(m_s), 0);
    // The bytes come from the emulator and not from the wrapper, so the check covers what really
    // went over the connection.
    c.check(m_emulator->SentData(0, c.dataType, c.qualifier));
}

// A rising table of three equal planes of `n` bytes.
void ExpectThreePlaneRamp(const std::vector<uint8_t>& sent, size_t n)
{
    // The size must be asserted first, since the lines below index and compare up to 3 * n bytes.
    ASSERT_EQ(sent.size(), 3 * n);
    EXPECT_EQ(sent[0], 0);
    EXPECT_EQ(sent[n - 1], 255);
    // Equal neighbours are allowed, and needed: with 512 or 1024 entries and only 256 byte values,
    // steps must repeat.
    for (size_t i = 1; i < n; ++i)
        EXPECT_LE(sent[i - 1], sent[i]) << i;
    EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(n),
                           sent.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(n),
                           sent.begin() + static_cast<std::ptrdiff_t>(2 * n)));
}

// The gamma length comes from the scanner's inquiry data: 0, 0, 4, 0 with the high byte first is
// 1024 entries a plane. Without that setting the table has 512.
const SentCase kSentCases[] = {
    {"gamma of the smallest length", nullptr, [](CScanner& s) { return s.SendGammaCurve(1.0, 0, 0); }, 3, 0,
     [](const auto& sent) { ExpectThreePlaneRamp(sent, 512); }},
    {"gamma of the scanners length", [](auto& s) { s.inquiryBytes = {{0xC4, 36, {0, 0, 4, 0}}}; },
     [](CScanner& s) { return s.SendGammaCurve(1.0, 0, 0); }, 3, 0,
     [](const auto& sent) { ExpectThreePlaneRamp(sent, 1024); }},
    {"levels scaled", nullptr, [](CScanner& s) { return s.SetRGBLevels(214, 0, 193, 107, 214, 0, false); }, 0xFA, 2,
     [](const auto& sent) {
         // Six 32-bit words, low byte first. The levels are scaled by 255 / 214 and rounded: 214
         // gives 255, 193 gives 230 (229.97), and 107 gives 128 (127.5).
         EXPECT_EQ(sent, std::vector<uint8_t>({255, 0, 0, 0, 0, 0, 0, 0, 230, 0, 0, 0,
                                               128, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0}));
     }},
    {"levels raw", nullptr, [](CScanner& s) { return s.SetRGBLevelsRaw(1, 2, 0x0300, 4, 5, 0x06000000); }, 0xFA, 2,
     [](const auto& sent) {
         // No scaling here, only the byte order: 0x0300 becomes 0, 3, 0, 0 and 0x06000000 becomes
         // 0, 0, 0, 6.
         EXPECT_EQ(sent, std::vector<uint8_t>({1, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0,
                                               4, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 6}));
     }},
};
INSTANTIATE_TEST_SUITE_P(Sends, StationSent, ::testing::ValuesIn(kSentCases), CaseName<SentCase>);

// ---------------------------------------------------------------- paper

struct PaperStep {
    const char* name;
    // Returns 0 for success, like the wrapper's calls, so that the loop can check every step the
    // same way.
    std::function<int()> act;
    int status;
    std::string text;
};

class StationPaper : public EmulatorFixture {};

TEST_F(StationPaper, StatusFollowsLoadPositionScanStopAndUnload)
{
    OpenStation(nullptr);
    // Kept as a lambda because two steps need the same window: the "window" step, and the second
    // scan, which sets it again after the stop.
    auto window = [this] {
        m_s.m_bUse_CIS_LightOff = false;
        return m_s.SetScanWindow(2, 200, 0, 0, 1200, 1200, 0, 0, 0, 0, 0, 0, 0);
    };
    // The order matters, since each step starts from the paper state left by the one before.
    // Inserting or moving a step changes the expected status of those that follow.
    const PaperStep steps[] = {
        {"start", [] { return 0; }, 0, "QLN_PS_NOT_PRESENT"},
        {"load", [this] { return m_s.LoadPaper(false); }, 48, "QLN_PS_READY"},
        {"position", [this] { return m_s.PositionPaper(600); }, 48, "QLN_PS_READY"},
        {"window", window, 48, "QLN_PS_READY"},
        {"scan", [this] { return m_s.SendScanCommand(0); }, 36, "QLN_PS_SCANNING"},
        {"stop", [this] { return m_s.StopScan(); }, 48, "QLN_PS_READY"},
        {"scan to the end",
         [&] {
             if (const int result = window(); result != 0)
                 return result;
             if (const int result = m_s.SendScanCommand(0); result != 0)
                 return result;
             // Turns a wrong byte count into a non-zero result. Reading to the end is what leads
             // to status 50, where a stop in mid-scan gives 48.
             return ReadWholeScan() == 200u * 200u ? 0 : -1;
         },
         50, "QLN_PS_READY_AT_END"},
        {"unload", [this] { return m_s.UnloadPaperAndWait(-1); }, 0, "QLN_PS_NOT_PRESENT"},
        {"load again", [this] { return m_s.LoadPaper(false); }, 48, "QLN_PS_READY"},
        {"unload without waiting", [this] { return m_s.UnloadPaper(); }, 0, "QLN_PS_NOT_PRESENT"},
    };
    for (const PaperStep& step : steps) {
        EXPECT_EQ(step.act(), 0) << step.name;
        EXPECT_EQ(m_s.GetPaperStatus(), step.status) << step.name;
        // The emulator's own paper state is compared as well, so a status that the wrapper merely
        // remembered would be noticed.
        EXPECT_EQ(m_emulator->GetStationState(0).paper, step.status) << step.name;
        EXPECT_EQ(m_s.GetPaperStatusText(), step.text) << step.name;
    }
}

class StationDataFile : public EmulatorFixture {
protected:
    // The program folder is set through a free function and does not belong to the fixture, so it
    // has to be set back here. TearDown also runs when an ASSERT has ended the test early.
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        EmulatorFixture::TearDown();
    }
};

// The station's scanner, not a default, chooses the fixed data folder.
TEST_F(StationDataFile, FixedFolderOfTheScannersGeneration)
{
    // The trailing slash is needed because the settings file name is appended to this string as it
    // stands.
    const std::string program = m_root.sub("prog/");
    fs::create_directories(program);
    SetProgramFolderForTesting(program);
    std::ofstream(program + kFixedPathFileName, std::ios::binary)
        << "Use Fixed Path=ON\r\nFixed Path=" << m_root.sub("base") << "\r\nFixed Path 5Gen=" << m_root.sub("gen5")
        << "\r\nFixed Path 6Gen=" << m_root.sub("gen6") << "\r\nLast Chassis No=CH7\r\n";
    // The expected folder is made of the generation's base, the chassis number from the settings
    // file and the "run" argument: gen6, CH7, run. The base and 5Gen entries point elsewhere, so
    // picking the wrong one shows in the result.
    const std::string target = m_root.sub("gen6/CH7/run/");
    fs::create_directories(target);
    // The name Scan.tif is taken on purpose, which makes the wrapper move on to Scan-1.tif. The
    // temporary stream closes the file at the end of the statement, before the folder is searched.
    std::ofstream(target + "Scan.tif") << "x";
    OpenStation([](auto& s) { s.generation = 6; });
    ASSERT_EQ(m_s.GetGeneration(), 6);

    std::string folder;
    std::string fileName;
    EXPECT_TRUE(m_s.MakeDataFileLocation("tif", "Scan", fileName, folder, "run", true, true, true));
    EXPECT_EQ(folder, target);
    EXPECT_EQ(fileName, "Scan-1.tif");
}

}  // namespace

// ---- remembered settings, flash label, stitching and lens correction ----

class StationSettings : public EmulatorFixture {};

TEST_F(StationSettings, RememberChangeAndRestore)
{
    OpenStation([](auto& s) { s.positionSetting = 3000; });
    ASSERT_EQ(m_s.RememberSettings(), 0);
    // A test changes the settings ...
    ASSERT_EQ(m_s.SetPositionInches(1.0, true), 0);
    ASSERT_EQ(m_s.WriteBuffer9(7), 0);
    ASSERT_EQ(m_s.SetBuffer2Item10Off(), 0);
    m_s.SetBuffer2Item10On();
    m_s.SelectCorrectionTable(1);
    // The two calls before this one have no result checked, so a failure is looked for in the
    // error number.
    ASSERT_EQ(m_s.GetErrorNo(), 0);
    bool selected = false;
    ASSERT_EQ(m_s.GetCorrectionTableFlag(selected), 0);
    // The flag must be seen as true here. Only then does false after the restore prove that the
    // restore changed it.
    EXPECT_TRUE(selected);
    // ... and puts them back.
    ASSERT_EQ(m_s.RestoreRememberedSettings(), 0);
    // The restored position is 3000, which is 0x0BB8 in four bytes with the high byte first. The
    // contents are read from the emulator and not through the wrapper.
    EXPECT_EQ(m_emulator->BufferContents(0, 11), (std::vector<uint8_t>{0x00, 0x00, 0x0B, 0xB8}));
    EXPECT_EQ(m_emulator->BufferContents(0, 9), (std::vector<uint8_t>{0}));
    EXPECT_EQ(m_emulator->BufferContents(0, 2), (std::vector<uint8_t>{0, 0}));
    ASSERT_EQ(m_s.GetCorrectionTableFlag(selected), 0);
    EXPECT_FALSE(selected);
}

TEST_F(StationSettings, RememberFailsOnAScannerWithoutThePositionSetting)
{
    OpenStation([](auto& s) { s.positionSettingBuffer = false; });
    // A scanner without the position setting makes remembering fail with 1034. Restoring
    // afterwards fails with its own code, 1035, because the remembered set is incomplete.
    EXPECT_EQ(m_s.RememberSettings(), static_cast<int>(ToQlnResult(1034)));
    // Buffers 9 and 2 were remembered, the position was not.
    EXPECT_EQ(m_s.RestoreRememberedSettings(), static_cast<int>(ToQlnResult(1035)));
    EXPECT_EQ(m_emulator->BufferContents(0, 9), (std::vector<uint8_t>{0}));
}

TEST_F(StationSettings, StoreToFlashWithALabelAndReadItBack)
{
    OpenStation(nullptr);
    const std::string label = "Calibrated 2026-12-18 04:15:00 by the suite";
    ASSERT_EQ(m_s.StoreToFlash(label.c_str()), 0);
    // The label is longer than the field, so only its first 32 characters are sent.
    EXPECT_EQ(m_emulator->SentData(0, 0xFD, 0x22), std::vector<uint8_t>(label.begin(), label.begin() + 32));
    char text[32];
    ASSERT_EQ(m_s.ReadFlashLabel(text), 0);
    // The caller's 32 bytes must also hold the terminating zero, which leaves 31 characters. The
    // usage statistics below show all 32, as the label is kept where the last calibration time is
    // read.
    EXPECT_EQ(std::string(text), label.substr(0, 31));
    UsageStatistics usage;
    ASSERT_EQ(m_s.ReadUsageStatistics(&usage), 0);
    EXPECT_EQ(std::string(usage.txtLastCalibrationTimeStamp), label.substr(0, 32));

    // The commit counts as a write to flash.
    const int writes = usage.iNumber_WritsToFlash;
    // The count to compare with was read after StoreToFlash, so the difference of exactly 1
    // belongs to this commit alone.
    ASSERT_EQ(m_s.CommitToFlash(), 0);
    ASSERT_EQ(m_s.ReadUsageStatistics(&usage), 0);
    EXPECT_EQ(usage.iNumber_WritsToFlash, writes + 1);

    ASSERT_EQ(m_s.RewriteFlashLabel(), 0);
    // The rewritten label is one character shorter than the one first sent: 31, the length that
    // ReadFlashLabel delivers.
    EXPECT_EQ(m_emulator->SentData(0, 0xFD, 0x22), std::vector<uint8_t>(label.begin(), label.begin() + 31));
}

TEST_F(StationSettings, StitchValuesRoundTripWithTheHardwareRange)
{
    OpenStation(nullptr);
    const int values[7] = {5, -40, 12, 99, 99, 99, 99};
    // The result is -100, yet the values are stored: -40 comes back limited to -30, and the four
    // entries after the third come back as 0.
    EXPECT_EQ(m_s.SetStitchValues(values), -100);
    int back[7] = {};
    ASSERT_EQ(m_s.GetStitchValues(back), 0);
    EXPECT_EQ(std::vector<int>(back, back + 7), (std::vector<int>{5, -30, 12, 0, 0, 0, 0}));
    ASSERT_EQ(m_s.SetExtraStitchValues(-3, 4, -5), 0);
    int a = 0, b = 0, c = 0;
    ASSERT_EQ(m_s.GetExtraStitchValues(a, b, c), 0);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{-3, 4, -5}));
    // Reads the first three ordinary values again, to show that the extra ones set in between are
    // stored separately and did not overwrite them.
    ASSERT_EQ(m_s.GetStitchValues3(a, b, c), 0);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{5, -30, 12}));
}

TEST_F(StationSettings, AlignmentSubCisAndVerificationByte)
{
    OpenStation(nullptr);
    const uint8_t ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(m_s.SetCISAlignment(ones, false, false), 0);
    uint8_t back[8] = {};
    ASSERT_EQ(m_s.ReadBuffer34(back), 0);
    // The eight ones were summed up along the row: 1, 1 + 1 = 2, and so on up to 8. The second
    // call adds 1 to each stored value instead, giving 2 to 9.
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Added to the current values, without accumulation.
    ASSERT_EQ(m_s.SetCISAlignment(ones, true, true), 0);
    ASSERT_EQ(m_s.ReadBuffer34(back), 0);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), (std::vector<uint8_t>{2, 3, 4, 5, 6, 7, 8, 9}));

    int perBlock = 0;
    // Four cameras with six values each make 24. Index 6 * 3 + 5 = 23 is the last value of the
    // last camera, so checking it covers the whole length.
    std::vector<int> values(4 * 6, 0);
    ASSERT_EQ(m_s.ReadSubCisValues(perBlock, values.data(), static_cast<int>(values.size())), 0);
    EXPECT_EQ(perBlock, 6);
    EXPECT_EQ(values[0], 1000);
    EXPECT_EQ(values[6 * 3 + 5], 1035);
    // A capacity of 23 is one short of the 24 values and is refused with -115.
    EXPECT_EQ(m_s.ReadSubCisValues(perBlock, values.data(), 23), -115);

    EXPECT_EQ(m_s.WriteAndVerifyBuffer246(0x5A), 0);
    int first = 0, second = 0;
    EXPECT_EQ(m_s.ReadBuffer246(&first, &second), 0);
    EXPECT_EQ(first, 0x5A);
}

TEST_F(StationSettings, LensCorrectionRoundTrip)
{
    OpenStation([](auto& s) { s.inquiryBytes = {{0xC1, 86, {1}}}; });
    // Has to come first: the factors and positions fetched below are the ones this call read, 16
    // for each of the four cameras.
    ASSERT_EQ(m_s.ReadLensCorrection(), 0);
    std::vector<int> factors = m_s.LensCorrectionFactors();
    std::vector<int> positions = m_s.LensCorrectionPositions();
    ASSERT_EQ(factors.size(), 4u * 16u);
    EXPECT_EQ(factors[5], 100000);
    EXPECT_EQ(positions[0], 0);
    factors[3] = 120000;
    factors[4] = 40000;
    positions[1] = 777;
    // The factor array is input and output. 120000 is accepted, while 40000 is replaced by 100000
    // in the caller's array, so comparing with the same array below checks the values that were
    // really sent.
    ASSERT_EQ(m_s.WriteLensCorrection(static_cast<int>(factors.size()), factors.data(), positions.data()), 0);
    EXPECT_EQ(factors[4], 100000) << "the caller's array holds what was sent";
    // Both vectors are given their full 64 entries before the call, and the count is returned
    // separately.
    std::vector<int> readFactors(factors.size()), readPositions(factors.size());
    int count = 0;
    ASSERT_EQ(m_s.GetLensCorrectionAreaCount(count, readFactors, readPositions), 0);
    EXPECT_EQ(count, 64);
    EXPECT_EQ(readFactors, factors);
    EXPECT_EQ(readPositions, positions);
    ASSERT_EQ(m_s.RestoreLensCorrection(), 0);
    bool use = true;
    ASSERT_EQ(m_s.Set_UseLostPixelMask(true), 0);
    ASSERT_EQ(m_s.Get_UseLostPixelMask(use), 0);
    EXPECT_TRUE(use);
}

// The emulator's pipeline scanner (the CIS model): the label is stored with
// a commit and read back from the scanner.
class PipelineSettings : public EmulatorFixture {
protected:
    void OpenPipeline()
    {
        OpenStation([](auto& s) {
            s.pipelineScanner = true;
            s.familyCode = qlnemu::kPipelineCisFamily;
        });
        // Makes sure the wrapper really sees a pipeline scanner. Otherwise the test would run on
        // the path of the other scanners and say nothing about this one.
        ASSERT_TRUE(m_s.IsPipralScanner());
    }
};

TEST_F(PipelineSettings, StoreToFlashCommitsAndTheLabelReadsBack)
{
    OpenPipeline();
    // Clearing the log after the open means that a commit found below can only come from
    // StoreToFlash.
    m_emulator->ClearCommandLog();
    ASSERT_EQ(m_s.StoreToFlash("pipeline label"), 0);
    // The log is fetched before the label is read back, so the commands of that read are not
    // searched.
    const auto log = m_emulator->CommandLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const qlnemu::CommandLogEntry& e) {
        return e.kind == qlnemu::LogKind::Command && e.opcode() == 0x3B && e.cdb[2] == 229;
    })) << "the commit";
    char text[32];
    ASSERT_EQ(m_s.ReadFlashLabel(text), 0);
    // A label shorter than the field comes back without padding, since the comparison runs up to
    // the terminating zero.
    EXPECT_STREQ(text, "pipeline label");
}
