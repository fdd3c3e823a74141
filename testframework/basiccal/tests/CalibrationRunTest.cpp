// The run's small members and, on the scripted stand-in library, the run's
// paths with scripted steps in place of the calibration's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BasicCalRig.h"
#include "basiccal/BasicCalibrationThread.h"
#include "cis/CISStartStopCalibration.h"
#include "fidello/TaskParamRecords.h"

namespace basiccaltest {
namespace {

using Calibration = CPCAidedBasicCalibration;

// A kind outside 0 to 3 gives a null pointer rather than a placeholder text, so a caller has to
// check the name before printing it.
TEST(CalibrationSheetKindNameTest, TheFourKindsHaveNamesOthersNone)
{
    struct Case {
        int32_t kind;
        const char* name;
    };
    const Case cases[] = {
        {0, "QLN_CALIBRATION_SHEET_UNDEFINED"}, {1, "QLN_CALIBRATION_SHEET_WHITE"},
        {2, "QLN_CALIBRATION_SHEET_2001"},      {3, "QLN_CALIBRATION_SHEET_MANUAL"},
        {-1, nullptr},                          {4, nullptr},
    };
    for (const Case& c : cases) {
        const char* name = CalibrationSheetKindName(c.kind);
        if (c.name)
            EXPECT_STREQ(name, c.name) << c.kind;
        else
            EXPECT_EQ(name, nullptr) << c.kind;
    }
}

// While on, an even width is raised to the next odd one, so 4 becomes 5, 10 becomes 11 and 0
// becomes 1. While off, the requested width is ignored and 1 is stored.
TEST(SetLowPassFiltrationTest, TheWidthIsOddAndOneWhileOff)
{
    struct Case {
        bool on;
        int32_t width;
        int32_t expected;
    };
    const Case cases[] = {
        {false, 5, 1}, {true, 4, 5}, {true, 5, 5}, {true, 1, 1}, {true, 0, 1}, {false, 4, 1}, {true, 10, 11},
    };
    for (const Case& c : cases) {
        Calibration cal(nullptr, 0);
        // 7 is none of the expected widths, so a call that left the field untouched would fail
        // every case.
        cal.m_iLowPassFiltrationWidth = 7;
        cal.SetLowPassFiltration(c.on, c.width);
        EXPECT_EQ(cal.m_bLowPassFiltration, c.on) << c.on << ' ' << c.width;
        EXPECT_EQ(cal.m_iLowPassFiltrationWidth, c.expected) << c.on << ' ' << c.width;
    }
}

// The two answers are independent: value 1 means the old calibration alone, 2 means both, and 3 or
// 255 the PC-aided one alone.
TEST_F(BasicCalTest, SupportQueriesFollowPageC1Byte68)
{
    struct Case {
        uint8_t byte68;
        bool supported;
        bool old;
    };
    const Case cases[] = {{0, false, false}, {1, false, true}, {2, true, true}, {3, true, false}, {255, true, false}};
    for (const Case& c : cases) {
        Page(0xC1, 68) = c.byte68;
        // The byte is changed behind the scanner object's back, so the pages it holds are dropped
        // before the queries. Tests that edit pages follow the same order.
        m_s.ClearInquiryPages();
        Calibration cal(&m_s, 0);
        EXPECT_EQ(cal.IsSupported(), c.supported) << int(c.byte68);
        EXPECT_EQ(cal.IsSupported(), m_s.UsesPcAidedCalibration()) << int(c.byte68);
        EXPECT_EQ(cal.SupportsOldBasicCalibration(), c.old) << int(c.byte68);
    }
    // Without a scanner both queries answer false instead of reading through the null pointer.
    Calibration none(nullptr, 0);
    EXPECT_FALSE(none.IsSupported());
    EXPECT_FALSE(none.SupportsOldBasicCalibration());
}


// The run with scripted steps: each step records its name and the DPI mode
// index it ran at, and does what the test scripted for it.
class CalibrationRunTest : public BasicCalTest {
protected:
    // The case tables fill this by position, as in {0x11, false, false, 0}. Swapping the two flags
    // would still compile and would silently turn failures into aborts.
    struct Scripted {
        int result = 0;
        bool fail = false;   // sets the failure flag
        bool abort = false;  // sets the abort flag
        int32_t errorNo = 0;
    };

    // The base set-up comes first because the calibration is built on its scanner object and its
    // folder.
    void SetUp() override
    {
        BasicCalTest::SetUp();
        m_cal = std::make_unique<Calibration>(&m_s, 0);
        m_cal->m_ptrSettings = &m_settings;
        // The run reaches the steps through this pointer, so a test can replace a member of
        // m_steps after set-up and the next run uses the new one.
        m_cal->m_pRunSteps = &m_steps;
        m_cal->SetOutputFolder(m_root.sub("out"));
        // Each step function holds its own copy of the name. A reference would dangle, since the
        // string passed in here is a temporary.
        auto step = [this](const std::string& name) {
            return [this, name](Calibration& cal) { return Do(name, cal); };
        };
        m_steps.lightLevel = step("lightLevel");
        m_steps.lightCurrent = step("lightCurrent");
        m_steps.readProfiles = step("readProfiles");
        m_steps.liveGainOffset = step("live");
        m_steps.kPlate = step("kPlate");
        m_steps.internalCalibration = step("internal");
        m_steps.areaScan = step("area");
        m_steps.lightProfiles = step("lightProfiles");
        m_steps.carriagePosition = step("carriage");
        // This step is handed the start/stop object instead of the calibration, so it records
        // itself through m_cal. The member is read at call time, which keeps it right when a test
        // has built a new calibration.
        m_steps.startStop = [this](CCISStartStopCalibration& ss) {
            const int r = Do("startStop", *m_cal);
            ss.m_bDeadSubCis = m_deadSubCis;
            ss.m_bResultsSaved = m_resultsSaved;
            ss.m_iResultCode = m_startStopCode;
            m_startStopSeen = &ss;
            // The comparison has to be made inside the step, while the calibration still owns the
            // object. After the run there is nothing left to compare with.
            m_startStopWasTheObjects = &ss == m_cal->m_pStartStopCalibration;
            m_startStopOnlyCurrent = ss.m_bOnlyCurrentResolution;
            m_startStopScanner = ss.m_pScanner;
            m_startStopFolder = ss.m_szCalibrationFolder;
            return r;
        };
        // The scanner is in test mode already unless a test says otherwise.
        SetState(6);
    }

    // Order matters: the step is recorded first, then the test's hook runs, then the script is
    // applied. A hook therefore also runs for a step without a script, and a failing or aborting
    // step still appears in the sequence.
    int Do(const std::string& name, Calibration& cal)
    {
        // The entry reads like "area@2", so one comparison of m_sequence checks both the order of
        // the steps and the mode each ran at.
        m_sequence.push_back(name + "@" + std::to_string(cal.m_iDpiModeIndex));
        // Looking the name up with operator[] alone would insert an empty function, and calling
        // that throws.
        if (m_during.count(name))
            m_during[name]();
        const auto it = m_script.find(name);
        if (it == m_script.end())
            return 0;
        // A script can raise the flags but not clear them, and an error number of 0 leaves the
        // calibration's present one as it is.
        const Scripted& s = it->second;
        if (s.fail)
            cal.m_bCalibrationFailed = true;
        if (s.abort)
            cal.m_bAbort = true;
        if (s.errorNo != 0)
            cal.m_iErrorNo = s.errorNo;
        return s.result;
    }

    // A CIS scanner (type 7) whose firmware calibrates the light level.
    void MakeCis()
    {
        SetType(7);
        // Bit 7 of byte 95 asks for the light level step. Bit 0 of byte 151 is cleared as well
        // because it would select the light current step in its place.
        Page(0xC1, 95) |= 0x80;
        Page(0xC1, 151) &= static_cast<uint8_t>(~0x01);
        m_s.ClearInquiryPages();
    }
    // Three DPI modes (300, 600, 1200) with the calculation list.
    void MakeThreeModes()
    {
        // One bit for each mode, so 0x07 gives the indices 0, 1 and 2. Without bit 0 of byte 124
        // the run would treat even these three as a single resolution.
        Page(0xC1, 125) = 0x07;
        Page(0xC1, 124) |= 0x01;
        // The resolutions are two-byte values in index order, so index 0 is 300 and index 2 is
        // 1200. Runs go from the highest index down and thus begin at 1200.
        SetBE16(0xC1, 135, 300);
        SetBE16(0xC1, 137, 600);
        SetBE16(0xC1, 139, 1200);
        m_s.ClearInquiryPages();
    }

    // As a dialog runs it: on a thread of its own, waiting for the flag.
    void Run(int32_t sheetKind = QLN_CALIBRATION_SHEET_2001)
    {
        // The thread works on raw pointers to the record and the calibration. Joining before
        // returning keeps both alive for as long as it runs and makes the record's results
        // readable afterwards.
        std::thread thread = StartCalibrationThread(RunPCAidedBasicCalibration, m_record, m_cal.get(), sheetKind);
        thread.join();
        EXPECT_FALSE(m_record.m_bRunning);
    }

    // Counts whole lines that match exactly. The log keeps growing over the cases of a test, so
    // callers compare the count before a run with the count after it.
    size_t CountLogged(const std::string& line) const
    {
        const auto lines = LogLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    // Runs the thread function on the test's own thread, with the record filled in by hand. That
    // gives access to its return value, which a std::thread would discard.
    uint32_t RunDirect(int32_t sheetKind = QLN_CALIBRATION_SHEET_2001)
    {
        m_record.m_pCalibration = m_cal.get();
        m_record.m_iSheetType = sheetKind;
        // Set beforehand so that the check after the call proves the run itself cleared the flag.
        m_record.m_bRunning = true;
        const uint32_t value = RunPCAidedBasicCalibration(&m_record);
        EXPECT_FALSE(m_record.m_bRunning);
        return value;
    }

    // Lists the resolutions sent to the scanner, in order, from the first two bytes of each write
    // with b equal to 224, high byte first. The bytes 0x04 and 0xB0 give 4 * 256 + 176 = 1200.
    std::vector<int> DpiWrites() const
    {
        std::vector<int> dpis;
        // Writes with fewer than two data bytes hold no resolution and are passed over, which also
        // keeps the indexing in range.
        for (const Command& c : m_scanner.Of("writebuffer"))
            if (c.b == 224 && c.data.size() >= 2)
                dpis.push_back(c.data[0] << 8 | c.data[1]);
        return dpis;
    }
    size_t TextLogs(const std::string& text) const
    {
        size_t n = 0;
        for (const Command& c : m_scanner.Of("textlog"))
            n += std::string(c.data.begin(), c.data.end()) == text ? 1 : 0;
        return n;
    }
    // One position command with a equal to 1 is enough. The command list has to be cleared between
    // cases, or an earlier case's reload would count.
    bool PaperReloaded() const
    {
        for (const Command& c : m_scanner.Of("objpos"))
            if (c.a == 1)
                return true;
        return false;
    }

    qln::worker::CalibrateBasicParameters m_settings;
    CalibrationRunSteps m_steps;
    // Declared after m_settings and m_steps, and so destroyed before them, because the calibration
    // keeps pointers to both.
    std::unique_ptr<Calibration> m_cal;
    BasicCalibrationThreadParameter m_record;
    std::vector<std::string> m_sequence;
    // Keyed by the names given in SetUp, such as "live" or "internal". A misspelt key is not
    // reported: the step just succeeds.
    std::map<std::string, Scripted> m_script;
    std::map<std::string, std::function<void()>> m_during;
    // The defaults describe a start/stop run that succeeded: no dead sub-CIS, results saved, code
    // 0.
    bool m_deadSubCis = false;
    bool m_resultsSaved = true;
    int m_startStopCode = 0;
    // What the start/stop stand-in saw of its object (freed by the run's end).
    CCISStartStopCalibration* m_startStopSeen = nullptr;
    bool m_startStopWasTheObjects = false;
    bool m_startStopOnlyCurrent = false;
    CScanner* m_startStopScanner = nullptr;
    std::string m_startStopFolder;
};

using Sequence = std::vector<std::string>;

TEST_F(CalibrationRunTest, OneResolutionRunsOnceAtIndexZeroWithoutSelectingIt)
{
    struct Case {
        const char* name;
        uint8_t modes;
        uint8_t byte124;
    };
    // Three mode bits are not enough for a run per resolution. With byte 124 at 0 the second case
    // behaves exactly like a scanner with one mode.
    const Case cases[] = {{"one mode", 0x01, 0x01}, {"three modes, no calculation list", 0x07, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page(0xC1, 125) = c.modes;
        Page(0xC1, 124) = c.byte124;
        m_s.ClearInquiryPages();
        m_sequence.clear();
        m_scanner.commands.clear();
        // The profiles are read again in the second case because the scripted step doesn't set
        // m_bScannerProfilesRead.
        EXPECT_EQ(RunDirect(), 0u);
        // Family 17 calibrates live with the K-plate detection.
        EXPECT_EQ(m_sequence, (Sequence{"readProfiles@0", "live@0", "kPlate@0", "area@0", "lightProfiles@0"}));
        EXPECT_TRUE(DpiWrites().empty());
        EXPECT_EQ(m_record.m_iFailedStep, 0);
        EXPECT_TRUE(Logged("PCAidedBasicCalibration, mode = -1"));
        EXPECT_TRUE(LoggedContaining("Done"));
        EXPECT_TRUE(PaperReloaded());
    }
}

// SkipDpiMode is a mask with one bit per mode index. The value 2 is binary 010 and drops index 1,
// which leaves 1200 and then 300; 7 drops all three.
TEST_F(CalibrationRunTest, SkippedModesAreLeftOutFromTheHighestDown)
{
    MakeThreeModes();
    struct Case {
        int32_t skip;
        Sequence sequence;
        std::vector<int> dpis;
    };
    const Case cases[] = {
        {2, {"readProfiles@2", "live@2", "kPlate@2", "area@2", "lightProfiles@2", "readProfiles@0", "live@0",
             "kPlate@0", "area@0", "lightProfiles@0"},
         {1200, 300}},
        {7, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skip);
        m_settings.SkipDpiMode = c.skip;
        m_cal->m_bScannerProfilesRead = false;
        m_sequence.clear();
        m_scanner.commands.clear();
        // Skipping every mode is not an error: no step runs, yet the closing steps still do and
        // the result is 0.
        EXPECT_EQ(RunDirect(), 0u);
        EXPECT_EQ(m_sequence, c.sequence);
        EXPECT_EQ(DpiWrites(), c.dpis);
        EXPECT_EQ(m_record.m_iFailedStep, 0);
        // The closing steps: calculations on, the adjustment, the resolution forgotten.
        EXPECT_TRUE(LoggedContaining("Done"));
        // The last resolution selected in the first case was 300 and 600 was skipped, so this
        // value can't be left over from the calibrated modes.
        EXPECT_EQ(m_s.GetResolution(), 600);
        // The adjustment shows up as a send with a equal to 0xFF and four data bytes, the last of
        // them 1.
        bool adjust = false;
        for (const Command& cmd : m_scanner.Of("send"))
            adjust = adjust || (cmd.a == 0xFF && cmd.data.size() == 4 && cmd.data[3] == 1);
        EXPECT_TRUE(adjust);
    }
}

TEST_F(CalibrationRunTest, ReadProfilesStepRunsOnlyUntilTheProfilesAreRead)
{
    MakeThreeModes();
    // Unlike the scripted step from SetUp, this one marks the profiles as read, so it is left out
    // at the indices 1 and 0.
    m_steps.readProfiles = [this](Calibration& cal) {
        m_sequence.push_back("readProfiles@" + std::to_string(cal.m_iDpiModeIndex));
        cal.m_bScannerProfilesRead = true;
        return 0;
    };
    // Leaves out the area scan and the light profiles, which keeps the expected sequences short.
    m_settings.DoAnalogCalibrationOnly = true;
    EXPECT_EQ(RunDirect(), 0u);
    EXPECT_EQ(m_sequence, (Sequence{"readProfiles@2", "live@2", "kPlate@2", "live@1", "kPlate@1", "live@0",
                                    "kPlate@0"}));
    m_sequence.clear();
    // The mark belongs to the calibration object and outlives a run, so a second run on the same
    // object doesn't read the profiles even at its first mode.
    EXPECT_EQ(RunDirect(), 0u);
    EXPECT_EQ(m_sequence, (Sequence{"live@2", "kPlate@2", "live@1", "kPlate@1", "live@0", "kPlate@0"}));
}

// The light level step runs in all three variants. Light profiles only drops the internal and
// start/stop steps; analogue only drops the area scan and the light profiles, and with them the
// paper reload.
TEST_F(CalibrationRunTest, LightProfileOnlyAndAnalogueOnlyRuns)
{
    MakeCis();
    struct Case {
        const char* name;
        bool profileOnly;
        bool analogueOnly;
        Sequence sequence;
        bool reloaded;
    };
    // Type 7 outside the live families: the internal calibration.
    const Case cases[] = {
        {"full", false, false, {"lightLevel@0", "internal@0", "startStop@0", "area@0", "lightProfiles@0"}, true},
        {"light profiles only", true, false, {"lightLevel@0", "area@0", "lightProfiles@0"}, true},
        {"analogue only", false, true, {"lightLevel@0", "internal@0", "startStop@0"}, false},
    };
    Page(0xC1, 128) = 4;
    m_s.ClearInquiryPages();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are assigned in every case because m_settings is shared and a flag from
        // the case before would change the sequence.
        m_settings.DoLightProfileCalibrationOnly = c.profileOnly;
        m_settings.DoAnalogCalibrationOnly = c.analogueOnly;
        m_sequence.clear();
        m_scanner.commands.clear();
        EXPECT_EQ(RunDirect(), 0u);
        EXPECT_EQ(m_sequence, c.sequence);
        EXPECT_EQ(PaperReloaded(), c.reloaded);
        EXPECT_EQ(m_record.m_iFailedStep, 0);
        EXPECT_EQ(TextLogs("Calibrating CIS Start Stop"), c.profileOnly ? 0u : 1u);
    }
    EXPECT_TRUE(LoggedContaining("Doing light profile calibration only"));
}

TEST_F(CalibrationRunTest, CisSettingsOfTheRun)
{
    MakeCis();
    MakeThreeModes();
    Page(0xC1, 128) = 4;
    Page(0xC1, 151) |= 0x01;  // light current instead of the light level
    m_s.ClearInquiryPages();
    // Bits 0 and 1 skip the 300 and 600 modes, so one pass at index 2 remains.
    m_settings.SkipDpiMode = 0x3;
    // Leftovers of an earlier check, planted so that the expectations below show the run clears
    // the flag and both tables at its start.
    m_cal->m_bReducedIntensityCheckFailed = true;
    m_cal->m_bReducedIntensityFailedDpi[2][3] = 1;
    m_cal->m_ReducedIntensityMaxExcess[1][0] = 9;
    EXPECT_EQ(RunDirect(), 0u);
    // MakeCis has left bit 7 of byte 95 set, yet the light level step doesn't run: bit 0 of byte
    // 151 takes precedence.
    EXPECT_EQ(m_sequence, (Sequence{"lightCurrent@2", "internal@2", "startStop@2", "area@2", "lightProfiles@2"}));
    EXPECT_TRUE(m_cal->m_bDustReduction);
    EXPECT_TRUE(m_cal->m_bAddWhiteLinesPerBlock);
    EXPECT_FALSE(m_cal->m_bReducedIntensityCheckFailed);
    EXPECT_EQ(m_cal->m_bReducedIntensityFailedDpi[2][3], 0);
    EXPECT_EQ(m_cal->m_ReducedIntensityMaxExcess[1][0], 0);
    EXPECT_DOUBLE_EQ(m_cal->m_dDustLimit, 2.5);
    EXPECT_EQ(m_cal->m_iDustDistance, 12);
    // The start/stop object got the run's settings.
    EXPECT_NE(m_startStopSeen, nullptr);
    EXPECT_TRUE(m_startStopWasTheObjects);
    EXPECT_TRUE(m_startStopOnlyCurrent);
    EXPECT_EQ(m_startStopScanner, &m_s);
    EXPECT_EQ(m_startStopFolder, m_cal->m_szOutputFolder);
}

TEST_F(CalibrationRunTest, BackgroundTakesTheWhiteAreaUnlessSixteenBitGain)
{
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen);
        // A new object per pass starts without the buffers and line counts of the pass before. The
        // settings and steps pointers have to be set on it again.
        m_cal = std::make_unique<Calibration>(&m_s, 0);
        m_cal->m_ptrSettings = &m_settings;
        m_cal->m_pRunSteps = &m_steps;
        m_cal->m_b16BitGain = sixteen;
        m_steps.areaScan = [](Calibration& cal) {
            // Sizes that can be followed by hand: a line has 4 pixels and the area 12, that is
            // three lines. Three colours make 12 values per RGB line and 36 in all.
            cal.m_iLinePixels = 4;
            cal.m_iAreaBufferLength = 12;
            EXPECT_TRUE(Calibration::AllocFilledInts(&cal.m_pWhiteAreaBuffer_RGB, 36, 7));
            EXPECT_TRUE(Calibration::AllocFilledInts(&cal.m_pBackGroundBuffer_RGB, 36, 1));
            EXPECT_TRUE(Calibration::AllocFilledInts(&cal.m_pWhiteAreaBuffer_GRAY, 12, 9));
            EXPECT_TRUE(Calibration::AllocFilledInts(&cal.m_pBackGroundBuffer_GRAY, 12, 1));
            cal.m_iCountLine_White_RGB = 40;
            cal.m_iCountLine_White_GRAY = 41;
            return 0;
        };
        std::vector<int32_t> rgb, gray;
        int32_t rgbLines = -1, grayLines = -1;
        // The light profile step comes after the background has been taken and before the closing
        // steps free the buffers, so the contents are copied out here.
        m_steps.lightProfiles = [&](Calibration& cal) {
            rgb.assign(cal.m_pBackGroundBuffer_RGB, cal.m_pBackGroundBuffer_RGB + 36);
            gray.assign(cal.m_pBackGroundBuffer_GRAY, cal.m_pBackGroundBuffer_GRAY + 12);
            rgbLines = cal.m_iCountLine_BackGround_RGB;
            grayLines = cal.m_iCountLine_BackGround_GRAY;
            return 0;
        };
        EXPECT_EQ(RunDirect(), 0u);
        std::vector<int32_t> expectedRgb(36, 1), expectedGray(12, 1);
        if (!sixteen) {
            // Just the first line is taken over: 12 RGB values become 7 and 4 gray values become
            // 9, while the rest keep their 1. With 16-bit gain nothing is copied and the line
            // counts are 0.
            std::fill_n(expectedRgb.begin(), 12, 7);
            std::fill_n(expectedGray.begin(), 4, 9);
        }
        EXPECT_EQ(rgb, expectedRgb);
        EXPECT_EQ(gray, expectedGray);
        EXPECT_EQ(rgbLines, sixteen ? 0 : 40);
        EXPECT_EQ(grayLines, sixteen ? 0 : 41);
        // The closing steps freed the buffers.
        EXPECT_EQ(m_cal->m_pWhiteAreaBuffer_RGB, nullptr);
    }
}

TEST_F(CalibrationRunTest, SpecialFeedModeIsOnlyOnDuringTheAreaScan)
{
    MakeCis();
    MakeThreeModes();
    Page(0xC1, 128) = 4;
    m_scanner.pages[0xC2] = qlntest::MakePage(0xC2, 255);
    SetBE32(0xC2, 28, 1200);
    m_s.ClearInquiryPages();
    m_settings.SkipDpiMode = 0x3;
    for (int code : {0, 0x4715}) {
        SCOPED_TRACE(code);
        bool during = false;
        // The flag has to be sampled inside the step because it is off again once the run has
        // ended. Returning the code from here also covers the exit on an error, which must switch
        // the mode off too.
        m_steps.areaScan = [&](Calibration&) {
            during = m_s.m_bFixedFeedResolution;
            return code;
        };
        m_record.m_iResult = 55;
        const uint32_t value = RunDirect();
        EXPECT_TRUE(during);
        EXPECT_FALSE(m_s.m_bFixedFeedResolution);
        EXPECT_EQ(value, static_cast<uint32_t>(code));
        EXPECT_EQ(m_cal->m_iErrorNo, code);
        // A nonzero result of the area scan leaves the run at once and becomes its return value,
        // so no failed step is noted. This differs from the failure flag, which gives step 4.
        EXPECT_EQ(m_record.m_iFailedStep, 0);
        if (code != 0) {
            EXPECT_TRUE(Logged("ERROR in ScanBlackWhiteArea = 0x4715"));
            // An early exit: the record keeps the step before's result.
            EXPECT_EQ(m_record.m_iResult, 0);
        }
    }
}

// A step can report a fault by its result, by the error number or by the failure flag, and one of
// them suffices. The run then returns 0 and tells the fault through m_iFailedStep: 3 up to the
// internal calibration, 4 for the area scan, 6 for the light profiles.
TEST_F(CalibrationRunTest, FailedStepOfEachFault)
{
    struct Case {
        const char* name;
        bool cis;
        std::string step;
        Scripted scripted;
        int32_t failedStep;
    };
    const Case cases[] = {
        {"light level result", true, "lightLevel", {0x11, false, false, 0}, 3},
        {"light level error number", true, "lightLevel", {0, false, false, 0x12}, 3},
        {"live result", false, "live", {0x13, false, false, 0}, 3},
        {"K-plate failure flag", false, "kPlate", {0, true, false, 0}, 3},
        {"internal result", true, "internal", {37168, true, false, 0}, 3},
        {"area failure flag", false, "area", {0, true, false, 0}, 4},
        {"light profiles", false, "lightProfiles", {0x14, false, false, 0}, 6},
        {"light profiles flag", true, "lightProfiles", {0, true, false, 0}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Type 2 with family 17 takes the live path, type 7 with family 4 the light level and
        // internal path. Each case needs the path that contains its step.
        SetType(c.cis ? 7 : 2);
        Page(0xC1, 128) = c.cis ? 4 : 17;
        Page(0xC1, 95) = c.cis ? 0x80 : 0;
        m_s.ClearInquiryPages();
        m_script.clear();
        m_script[c.step] = c.scripted;
        m_sequence.clear();
        m_scanner.commands.clear();
        // The counter isn't reset between cases, so a failure is recognised by its growth.
        const size_t traces = TraceReads();
        EXPECT_EQ(RunDirect(), 0u);
        EXPECT_EQ(m_record.m_iFailedStep, c.failedStep);
        EXPECT_TRUE(m_cal->m_bCalibrationFailed);
        EXPECT_GT(TraceReads(), traces);
        // The failing step must be the last one recorded: nothing after it runs, and the paper
        // isn't reloaded either.
        EXPECT_EQ(m_sequence.back(), c.step + "@0");
        EXPECT_FALSE(PaperReloaded());
    }
}

// The background step's test is the area scan's: only a failure flag set
// while the background is taken (here by the scanner log command of the step)
// reaches it.
TEST_F(CalibrationRunTest, FailureFlagDuringTheBackgroundIsStepFive)
{
    m_scanner.onCommand = [this](const Command& c) {
        if (c.op == "textlog" && std::string(c.data.begin(), c.data.end()) == "ScanBackGround")
            m_cal->m_bCalibrationFailed = true;
    };
    EXPECT_EQ(RunDirect(), 0u);
    EXPECT_EQ(m_record.m_iFailedStep, 5);
    EXPECT_EQ(m_sequence, (Sequence{"readProfiles@0", "live@0", "kPlate@0", "area@0"}));
    // The hook refers to m_cal, so it is taken off before the fixture goes away and any further
    // command could call it.
    m_scanner.onCommand = nullptr;
}

TEST_F(CalibrationRunTest, AbortEndsNormallyWithThePaperReloaded)
{
    struct Case {
        const char* name;
        int family;
        std::string step;
        Sequence sequence;
    };
    // The light calibrations mark a cancel inside them as an abort.
    const Case cases[] = {
        {"light level", 4, "lightLevel", {"lightLevel@0"}},
        {"light current", 4, "lightCurrent", {"lightCurrent@0"}},
        {"internal calibration", 4, "internal", {"readProfiles@0", "internal@0"}},
        {"area scan", 17, "area", {"readProfiles@0", "live@0", "kPlate@0", "area@0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page(0xC1, 128) = static_cast<uint8_t>(c.family);
        // The two light steps need a CIS type. Bytes 95 and 151 then choose between them, and both
        // are 0 for the other cases so that neither runs.
        const bool light = c.step == "lightLevel" || c.step == "lightCurrent";
        SetType(light ? 7 : 2);
        Page(0xC1, 95) = c.step == "lightLevel" ? 0x80 : 0x00;
        Page(0xC1, 151) = c.step == "lightCurrent" ? 0x01 : 0x00;
        m_s.ClearInquiryPages();
        m_cal = std::make_unique<Calibration>(&m_s, 0);
        m_cal->m_ptrSettings = &m_settings;
        m_cal->m_pRunSteps = &m_steps;
        m_script.clear();
        // The code of a cancel ("User cancelled.").
        const int cancel = light ? static_cast<int>(0x80370078u) : 0;
        // The light cases return the same kind of nonzero result that counts as step 3 in the
        // fault test. The abort flag takes precedence, so the run ends normally and the code is
        // merely kept in the record.
        m_script[c.step] = {cancel, false, true, cancel};
        m_sequence.clear();
        m_scanner.commands.clear();
        EXPECT_EQ(RunDirect(), 0u);
        EXPECT_EQ(m_sequence, c.sequence);
        EXPECT_EQ(m_record.m_iFailedStep, 0);
        EXPECT_EQ(m_record.m_iResult, cancel);
        EXPECT_FALSE(m_cal->m_bCalibrationFailed);
        EXPECT_TRUE(PaperReloaded());
    }
}

// The refusal comes before any step has stored a result, so the record keeps its 77 and the error
// is found in the return value and m_iErrorNo.
TEST_F(CalibrationRunTest, RefusedTestModeIsAnEarlyExit)
{
    SetState(4);
    m_scanner.sendDiagnosticResult = 0x4716;
    m_record.m_iResult = 77;
    const uint32_t value = RunDirect();
    EXPECT_EQ(value, static_cast<uint32_t>(m_cal->m_iErrorNo));
    EXPECT_NE(m_cal->m_iErrorNo, 0);
    // The expected line is built from the actual error number, in upper-case hex as logged, since
    // the test demands no more of that number than that it isn't 0.
    EXPECT_TRUE(Logged("EnterTestMode: failed = 0x" + [&] {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(m_cal->m_iErrorNo));
        return std::string(hex);
    }()));
    EXPECT_TRUE(m_sequence.empty());
    EXPECT_EQ(m_record.m_iResult, 77);
    EXPECT_EQ(m_record.m_iFailedStep, 0);
    // In state 6 the test mode is not entered at all.
    SetState(6);
    // The scanner would still refuse the diagnostic command, so a result of 0 also shows that it
    // wasn't sent.
    m_scanner.commands.clear();
    EXPECT_EQ(RunDirect(), 0u);
    EXPECT_EQ(m_scanner.Count("senddiag"), 0u);
}

TEST_F(CalibrationRunTest, WhiteSheetEndsAfterTheStart)
{
    // Old error values are planted to show that even this short run resets them before it ends.
    m_cal->m_iErrorNo = 5;
    m_cal->m_bCalibrationFailed = true;
    m_scanner.commands.clear();
    EXPECT_EQ(RunDirect(QLN_CALIBRATION_SHEET_WHITE), 0u);
    EXPECT_TRUE(m_sequence.empty());
    EXPECT_EQ(m_cal->m_iErrorNo, 0);
    EXPECT_FALSE(m_cal->m_bCalibrationFailed);
    EXPECT_EQ(m_scanner.Count("senddiag"), 0u);
    EXPECT_FALSE(LoggedContaining("Done"));
}

// The three errors lie before, in and after the start/stop step, and the number in the logged line
// tells them apart. All of them leave the run with the error as return value and without a failed
// step.
TEST_F(CalibrationRunTest, StartStopLinkErrorsAreEarlyExits)
{
    MakeCis();
    Page(0xC1, 128) = 4;
    m_s.ClearInquiryPages();
    struct Case {
        const char* name;
        int failRead;  // the read of buffer 224 that fails (1 or 2), 0 none
        int doResult;
        const char* line;
    };
    const Case cases[] = {
        {"link before", 1, 0, "ERROR in Start Stop calibration 1 = 0x4717"},
        {"the run", 0, 0x4718, "ERROR in Start Stop calibration 2 = 0x4718"},
        {"link after", 2, 0, "ERROR in Start Stop calibration 3 = 0x4717"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int reads = 0;
        // Counts the reads of buffer 224 and fails the chosen one; -1 leaves a read to its usual
        // handling. The count starts at 1, so failRead 0 never matches.
        m_scanner.readHook = [&](int id, int, int, uint8_t*) {
            if (id != 224)
                return -1;
            return ++reads == c.failRead ? 0x4717 : -1;
        };
        m_script.clear();
        m_script["startStop"] = {c.doResult, false, false, 0};
        m_record.m_iResult = 66;
        m_sequence.clear();
        const uint32_t value = RunDirect();
        EXPECT_EQ(value, static_cast<uint32_t>(m_cal->m_iErrorNo));
        EXPECT_NE(value, 0u);
        EXPECT_TRUE(Logged(c.line));
        EXPECT_EQ(m_record.m_iFailedStep, 0);
        // When the first link read fails, the start/stop step is not reached and the internal
        // calibration stays the last entry.
        EXPECT_EQ(m_sequence.back(), c.failRead == 1 ? "internal@0" : "startStop@0");
    }
    // The hook holds references to variables of the loop, which no longer exist here.
    m_scanner.readHook = nullptr;
}

// These are outcomes of a start/stop run that did finish, so they are noted as a failed step,
// unlike the link errors. A dead sub-CIS fails the run even with code 0, and a nonzero code does
// so without either log line.
TEST_F(CalibrationRunTest, StartStopResultsFailStepTen)
{
    MakeCis();
    Page(0xC1, 128) = 4;
    m_s.ClearInquiryPages();
    struct Case {
        const char* name;
        bool dead;
        bool saved;
        int code;
        bool deadLine;
        bool notSavedLine;
    };
    const Case cases[] = {
        {"dead sub-CIS, saved", true, true, 0, true, false},
        {"dead sub-CIS, not saved", true, false, 4, true, true},
        {"not saved", false, false, 2, false, true},
        {"result code only", false, true, 9, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t dead = CountLogged("ERROR::Dead subCIS in Start Stop calibration");
        const size_t notSaved = CountLogged("ERROR::Result not saved in Start Stop calibration");
        m_deadSubCis = c.dead;
        m_resultsSaved = c.saved;
        m_startStopCode = c.code;
        m_sequence.clear();
        m_scanner.commands.clear();
        const uint32_t value = RunDirect();
        EXPECT_EQ(value, static_cast<uint32_t>(c.code));
        EXPECT_EQ(m_cal->m_iErrorNo, c.code);
        EXPECT_EQ(m_record.m_iFailedStep, kFailedStepStartStop);
        EXPECT_TRUE(m_cal->m_bCalibrationFailed);
        EXPECT_EQ(CountLogged("ERROR::Dead subCIS in Start Stop calibration") - dead, c.deadLine ? 1u : 0u);
        EXPECT_EQ(CountLogged("ERROR::Result not saved in Start Stop calibration") - notSaved,
                  c.notSavedLine ? 1u : 0u);
        EXPECT_EQ(m_sequence.back(), "startStop@0");
    }
}

// The top bit of the four-byte value at offset 84 of page C6 makes the run leave out the
// start/stop step, while the internal calibration before it still runs.
TEST_F(CalibrationRunTest, PatchValueScannersSkipTheStartStopRun)
{
    MakeCis();
    Page(0xC1, 128) = 4;
    SetBE32(0xC6, 84, 0x80000000u);
    m_s.ClearInquiryPages();
    bool emptyLineData = false;
    // Checked during the area scan because the start/stop object is gone after the run. It must
    // exist although its step was skipped, with its line data pointing at the empty data that the
    // calibration owns.
    m_during["area"] = [&] {
        emptyLineData = m_cal->m_pStartStopCalibration && m_cal->m_pEmptyStartStopLineData &&
                        m_cal->m_pStartStopCalibration->m_pCurrentLineData == m_cal->m_pEmptyStartStopLineData.get();
    };
    EXPECT_EQ(RunDirect(), 0u);
    EXPECT_EQ(m_sequence, (Sequence{"lightLevel@0", "internal@0", "area@0", "lightProfiles@0"}));
    EXPECT_TRUE(emptyLineData);
    EXPECT_EQ(m_startStopSeen, nullptr);
}

TEST_F(CalibrationRunTest, A2ScannersCalibrateTheCarriageAtTheEnd)
{
    struct Case {
        int type;
        int family;
        bool carriage;
    };
    const Case cases[] = {{3, 17, true}, {9, 18, false}, {2, 17, false}};
    for (const Case& c : cases) {
        SetType(c.type);
        Page(0xC1, 128) = static_cast<uint8_t>(c.family);
        m_s.ClearInquiryPages();
        m_sequence.clear();
        EXPECT_EQ(RunDirect(), 0u);
        // The emptiness check comes first because back() on an empty vector is undefined. The
        // comparison also fails when the carriage step runs for a type that shouldn't have it.
        EXPECT_EQ(!m_sequence.empty() && m_sequence.back() == "carriage@0", c.carriage) << c.type << ' ' << c.family;
    }
}

// The thread's return value is lost, so a waiting dialog learns the outcome from the record: the
// failed step and the step's own result.
TEST_F(CalibrationRunTest, RunOnItsThreadClearsTheRunningFlag)
{
    m_script["live"] = {0x19, false, false, 0};
    Run();
    EXPECT_EQ(m_record.m_iFailedStep, 3);
    EXPECT_EQ(m_record.m_iResult, 0x19);
    // A record without a calibration is refused with a nonzero value, but the flag is still
    // cleared. Otherwise a caller waiting for it would wait forever.
    BasicCalibrationThreadParameter empty;
    empty.m_bRunning = true;
    EXPECT_NE(RunPCAidedBasicCalibration(&empty), 0u);
    EXPECT_FALSE(empty.m_bRunning);
}

}  // namespace
}  // namespace basiccaltest
