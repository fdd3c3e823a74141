// The lens correction, light current, light level and carriage position
// steps on the scripted stand-in library: what each prepares, the order of
// its commands, what it keeps and what it logs. The lens run is scripted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BasicCalRig.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"
#include "cis/A2CalibrateFirstLine.h"
#include "colourstitchlens/LensCorrection.h"

namespace basiccaltest {
namespace {

// What the scripted lens run saw and does.
struct LensScript {
    // These defaults also serve as the reset, because SetUp assigns a fresh LensScript before each
    // test.
    int calls = 0;
    // Starts true, the opposite of what the tests expect, so that an expectation of false holds
    // only if the run recorded it.
    bool paperHandlingOffDuringRun = true;
    bool debugPictures = false;
    bool allResolutions = false;
    std::string folder;
    double whitePatchTop = -1;
    // The lines the run leaves in the picture (0: none) and its result.
    int lines = 0;
    // 0 is success; the failing cases use 0x80370001. The result is independent of lines, so a run
    // can fail and still leave a picture.
    QlnResult result = 0;
};
// The calibration gets the address of a free function, which carries no state of its own, so the
// script and the recordings pass through globals.
LensScript g_lens;
// Points at the fixture's scanner while a test runs and is null otherwise.
CScanner* g_lensScanner = nullptr;

// Takes the place of the real run through m_pfnLensRun. It records what the step prepared at the
// moment of the call, then plays back the scripted picture height and result.
QlnResult ScriptedLensRun(CLensCorrection& lens)
{
    ++g_lens.calls;
    // Must be read here, since the step puts the flag back before it returns and a test could not
    // see the cleared value afterwards.
    g_lens.paperHandlingOffDuringRun = g_lensScanner && g_lensScanner->m_bPaperHandlingOff;
    g_lens.debugPictures = lens.m_bDebugPictures;
    g_lens.allResolutions = lens.m_bAllResolutions;
    g_lens.folder = lens.m_szFolder;
    g_lens.whitePatchTop = lens.m_SheetInfo.WhitePatch.m_dTop;
    // With 0 lines the height is left as it was and not set to 0. A height from an earlier run
    // therefore stays unless the step itself clears it, which the test with two scans relies on.
    if (g_lens.lines > 0)
        lens.m_Picture.m_iHeight = g_lens.lines;
    return g_lens.result;
}

// Keeps the texts in the order they arrive. Tests compare the whole vector, so a step text that is
// missing, repeated or extra fails them.
std::vector<std::string> g_stepTexts;
void RecordStepText(const char* text) { g_stepTexts.emplace_back(text); }

class LightSteps : public BasicCalTest {
protected:
    void SetUp() override
    {
        BasicCalTest::SetUp();
        // The globals outlive a test, so what the previous one left has to go before the next
        // starts.
        g_lens = LensScript{};
        g_lensScanner = &m_s;
        g_stepTexts.clear();
        SetBE32(0xC0, 191, 0);  // one paper transport
        // 48 is the status the carriage tests use for paper that is not loading; 32 is their value
        // for loading.
        SetState(4, 48);
    }
    void TearDown() override
    {
        // Cleared before the base class tears down, so that the pointer does not outlast the
        // scanner it refers to.
        g_lensScanner = nullptr;
        BasicCalTest::TearDown();
    }

    // Copies the commands with the given op and keeps their order. It works on a list already
    // taken, so one TakeCommands result can be searched more than once.
    std::vector<Command> OfOp(const std::vector<Command>& commands, const std::string& op)
    {
        std::vector<Command> out;
        for (const Command& c : commands)
            if (c.op == op)
                out.push_back(c);
        return out;
    }

    // A second and third DPI mode on a software scanner.
    void SoftwareScannerWithModes()
    {
        Page(0xC1, 124) |= 0x01;
        Page(0xC1, 125) = 0x07;
        SetBE16(0xC1, 135, 300);
        // 600 is the middle entry, so a step that simply took the first or the last mode would not
        // pass for one that chose the nearest to 600.
        SetBE16(0xC1, 137, 600);
        SetBE16(0xC1, 139, 1200);
        // Has to come after the page writes above, or values cached from the earlier pages could
        // still be used.
        CScanner::ForgetGeometryCaches(100);
    }
};

// ---------------------------------------------------------------- lens correction

TEST_F(LightSteps, LensCorrectionWithoutSupportCreatesTheObjectCopiesTheSheetAndDoesNotScan)
{
    // This bit decides whether the step scans: cleared here, the log says false; the paper flag
    // cases set it and get true.
    Page(0xC1, 86) &= ~0x01;
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_pfnLensRun = &ScriptedLensRun;
    // Filled before the step is called, because the step copies the sheet into the lens object.
    // The two tops differ (7.5 and 19.25), so a mix-up of patch and ruler would show.
    cal.m_SheetInfo.WhitePatch.Set(true, 1.0, 30.0, 7.5, 1.0);
    cal.m_SheetInfo.Ruler.Set(true, 0.0, 36.0, 19.25, 2.0);
    ASSERT_EQ(cal.m_pLensCorrection, nullptr);

    // Missing support is not an error: the step returns 0 and still leaves a prepared lens object
    // behind.
    EXPECT_EQ(cal.UseLensCorrection(), 0);
    ASSERT_NE(cal.m_pLensCorrection, nullptr);
    EXPECT_EQ(cal.m_pLensCorrection->m_ptrScanner, &m_s);
    EXPECT_DOUBLE_EQ(cal.m_pLensCorrection->m_SheetInfo.WhitePatch.m_dTop, 7.5);
    EXPECT_TRUE(cal.m_pLensCorrection->m_SheetInfo.Ruler.m_bPresent);
    EXPECT_DOUBLE_EQ(cal.m_pLensCorrection->m_SheetInfo.Ruler.m_dTop, 19.25);
    EXPECT_TRUE(Logged("UseLensCorrection()"));
    EXPECT_TRUE(Logged("UseLensCorrection() 1"));
    EXPECT_TRUE(Logged("UseLensCorrection() false"));
    EXPECT_FALSE(Logged("UseLensCorrection() true"));
    EXPECT_FALSE(Logged("DoLensCorrection_Scan"));
    EXPECT_EQ(g_lens.calls, 0);
    // A step that did not scan must not count as done, even though it returned 0.
    EXPECT_FALSE(cal.m_bLensCorrectionDone);
}

TEST_F(LightSteps, LensStepWithoutAScriptedRunScansTheRulerWithTheRealRun)
{
    // The scanner refuses the ruler scan: the run measures nothing and the
    // step does not count as done.
    Page(0xC1, 86) |= 0x01;
    m_scanner.scanResult = -3;
    CPCAidedBasicCalibration cal(&m_s, 0);
    ASSERT_EQ(cal.m_pfnLensRun, nullptr);
    // Created ahead of the step so that the test can look at the object's result fields
    // afterwards.
    ASSERT_TRUE(cal.EnsureLensCorrection());
    // The test above shows this pointer set after UseLensCorrection. Here DoLensCorrection_Scan is
    // called directly, so the test sets it itself.
    cal.m_pLensCorrection->m_ptrScanner = &m_s;
    // Preset to true so that the false expected at the end proves the step clears an old mark.
    cal.m_bLensCorrectionDone = true;
    TakeCommands();
    // The refused scan does not reach the return value; it shows in m_bResult and in
    // m_bLensCorrectionDone.
    EXPECT_EQ(cal.DoLensCorrection_Scan(), 0);
    EXPECT_GE(m_scanner.Count("scan"), 1u);
    EXPECT_FALSE(cal.m_pLensCorrection->m_bResult);
    // The date is filled in even when nothing was measured, so a date alone does not mean a good
    // result.
    EXPECT_FALSE(cal.m_pLensCorrection->m_szDate.empty());
    EXPECT_FALSE(cal.m_bLensCorrectionDone);
}

struct PaperFlagCase {
    const char* name;
    bool flagBefore;
    bool modeSelectionFails;
    // Result and lines vary separately because done follows the picture: 0x80370001 with 10 lines
    // counts as done, the same result with 0 lines does not.
    QlnResult runResult;
    int lines;
    bool doneAfter;
};

class LensPaperFlag : public LightSteps, public ::testing::WithParamInterface<PaperFlagCase> {};

TEST_P(LensPaperFlag, TheFlagIsClearedForTheScanAndRestoredOnEveryWayOut)
{
    const PaperFlagCase& p = GetParam();
    Page(0xC1, 86) |= 0x01;
    // More than one mode is needed for the failing case: a scanner with a single mode gets no
    // write to buffer 224, so refusing that buffer would have no effect.
    SoftwareScannerWithModes();
    if (p.modeSelectionFails)
        m_scanner.failBuffer[224] = 0x2400;
    g_lens.result = p.runResult;
    g_lens.lines = p.lines;
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_pfnLensRun = &ScriptedLensRun;
    cal.SetStepTextCallback(&RecordStepText);
    m_s.m_bPaperHandlingOff = p.flagBefore;
    TakeCommands();

    // The return value is 0 in all the cases, also when mode selection or the run fails, so
    // callers have to look at m_bLensCorrectionDone.
    EXPECT_EQ(cal.UseLensCorrection(), 0);
    EXPECT_EQ(m_s.m_bPaperHandlingOff, p.flagBefore) << p.name;
    EXPECT_TRUE(Logged("UseLensCorrection() true"));
    EXPECT_TRUE(Logged("DoLensCorrection_Scan"));
    EXPECT_EQ(g_stepTexts, std::vector<std::string>{"Lens Correction"});
    // A failed mode selection ends the step before the run, which is why that case is not done
    // although its script offers 400 lines.
    EXPECT_EQ(g_lens.calls, p.modeSelectionFails ? 0 : 1);
    // Without a call the script still holds its initial true, so the flag is judged only if the
    // run took place.
    if (g_lens.calls > 0)
        EXPECT_FALSE(g_lens.paperHandlingOffDuringRun);
    EXPECT_EQ(cal.m_bLensCorrectionDone, p.doneAfter);
    // With the flag set the sheet is loaded first (OBJECT POSITION function 1).
    const std::vector<Command> commands = TakeCommands();
    bool loaded = false;
    for (const Command& c : OfOp(commands, "objpos"))
        loaded = loaded || c.a == 1;
    // Loading depends on the flag alone: the case whose mode selection fails still expects the
    // load, and the cases with a clear flag expect none.
    EXPECT_EQ(loaded, p.flagBefore);
}

// The rows with a clear flag show that the old value is restored, not simply set to true. Tests
// are named by index because gtest does not accept spaces or commas in parameter names.
INSTANTIATE_TEST_SUITE_P(
    Cases, LensPaperFlag,
    ::testing::Values(PaperFlagCase{"flag set, run succeeds", true, false, 0, 400, true},
                      PaperFlagCase{"flag set, run fails", true, false, 0x80370001, 0, false},
                      PaperFlagCase{"flag set, run fails with a picture", true, false, 0x80370001, 10, true},
                      PaperFlagCase{"flag set, mode selection fails", true, true, 0, 400, false},
                      PaperFlagCase{"flag clear, run fails", false, false, 0x80370001, 0, false},
                      PaperFlagCase{"flag clear, run succeeds", false, false, 0, 400, true}),
    [](const ::testing::TestParamInfo<PaperFlagCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(LightSteps, LensScanSelectsTheModeNearest600AndHandsOverFolderAndDebugSwitch)
{
    SoftwareScannerWithModes();
    g_lens.lines = 100;
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_pfnLensRun = &ScriptedLensRun;
    // With this switch off, the run is handed m_bAllResolutions as true.
    cal.m_bLensCorrectionMode = false;
    // Reaches the run under another name, as m_bDebugPictures.
    cal.m_bSaveDebugFiles = true;
    ASSERT_TRUE(cal.SetOutputFolder(m_root.sub("out") + "/"));
    TakeCommands();

    EXPECT_EQ(cal.DoLensCorrection_Scan(), 0);
    EXPECT_TRUE(g_lens.allResolutions);
    EXPECT_TRUE(g_lens.debugPictures);
    EXPECT_EQ(g_lens.folder, m_root.sub("out") + "/");
    EXPECT_TRUE(cal.m_bLensCorrectionDone);
    // The resolution written to buffer 224 is that of the 600 dpi mode.
    bool wrote600 = false;
    // Accepts 600 as two big-endian bytes at the front (02 58) or a last byte of 58. The other
    // modes, 300 (01 2C) and 1200 (04 B0), match neither form.
    for (const Command& c : OfOp(TakeCommands(), "writebuffer"))
        if (c.b == 224 && c.data.size() >= 2)
            wrote600 = wrote600 || (c.data[0] << 8 | c.data[1]) == 600 || c.data.back() == (600 & 0xFF);
    EXPECT_TRUE(wrote600);
}

TEST_F(LightSteps, LensScanOnASingleModeScannerLeavesTheModeAlone)
{
    // The run reports success but leaves no picture, the reverse of the paper flag case that fails
    // with 10 lines.
    g_lens.lines = 0;
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_pfnLensRun = &ScriptedLensRun;
    TakeCommands();
    EXPECT_EQ(cal.DoLensCorrection_Scan(), 0);
    EXPECT_EQ(g_lens.calls, 1);
    EXPECT_FALSE(g_lens.allResolutions);
    EXPECT_FALSE(g_lens.debugPictures);
    // No picture: no lens correction done.
    EXPECT_FALSE(cal.m_bLensCorrectionDone);
    // With one mode there is nothing to choose, so buffer 224 must not be written.
    for (const Command& c : OfOp(TakeCommands(), "writebuffer"))
        EXPECT_NE(c.b, 224);
}

TEST_F(LightSteps, ASecondLensScanThatLeavesNoPictureIsNotTakenForDoneByTheFirstOnesPicture)
{
    // Both scans have to use this one object, since the point is what the first leaves in it.
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_pfnLensRun = &ScriptedLensRun;
    g_lens.lines = 300;
    EXPECT_EQ(cal.DoLensCorrection_Scan(), 0);
    EXPECT_TRUE(cal.m_bLensCorrectionDone);
    // The script now leaves the height alone, so the 300 of the first run would still be there and
    // the step would count as done, unless the step clears it before the run.
    g_lens.lines = 0;
    g_lens.result = 0x80370001;
    EXPECT_EQ(cal.DoLensCorrection_Scan(), 0);
    EXPECT_EQ(g_lens.calls, 2);
    EXPECT_FALSE(cal.m_bLensCorrectionDone);
    EXPECT_TRUE(LoggedContaining("lens correction run: failed"));
}

// ---------------------------------------------------------------- light level

struct PositionCase {
    const char* name;
    bool whitePatch;
    // In inches from the top of the sheet. The target is (top + height / 2) * 1200 units: 8 + 1
    // inches give 10800, and the ten inches without a patch give 12000.
    double top, height;
    int expectedUnits;
};

class LightLevelPosition : public LightSteps, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(LightLevelPosition, MovesThePaperToTheMiddleOfTheWhitePatchOrTenInches)
{
    const PositionCase& p = GetParam();
    CPCAidedBasicCalibration cal(&m_s, 0);
    if (p.whitePatch)
        cal.m_SheetInfo.WhitePatch.Set(true, 0.5, 30.0, p.top, p.height);
    // The light level calibration itself stops at once: the scanner refuses
    // its camera ranges.
    m_scanner.failBuffer[146] = 0x2400;
    m_scanner.failBuffer[27] = 0x2400;
    m_scanner.failBuffer[24] = 0x2400;
    // Drops what construction sent, so that moves.front() is the first move of the step.
    TakeCommands();
    // The result is ignored: the calibration is made to fail, and the paper move before it is what
    // counts.
    cal.DoLightLevelCalibration();
    const std::vector<Command> moves = OfOp(TakeCommands(), "objpos");
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.front().a, 2);
    EXPECT_EQ(moves.front().b, p.expectedUnits) << p.name;
}

// The last row gives 0.0005 * 1200 = 0.6, truncated to 0. A patch that is present but lands on 0
// must not fall back to ten inches.
INSTANTIATE_TEST_SUITE_P(Cases, LightLevelPosition,
                         ::testing::Values(PositionCase{"no white patch", false, 0, 0, 12000},
                                           PositionCase{"patch 8 + 2", true, 8.0, 2.0, 10800},
                                           // 4.3 + 0.35 lies just below 4.65 inches: 5579.99
                                           // units, truncated to 5579.
                                           PositionCase{"patch truncated", true, 4.3, 0.7, 5579},
                                           PositionCase{"patch at the edge", true, 0.0, 0.001, 0}),
                         [](const ::testing::TestParamInfo<PositionCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

struct PositioningAnswer {
    const char* name;
    // 2 is a check condition, for which asc tells the reason; 0 is an accepted command.
    int objectPositionResult;
    int asc;
    bool endsStep;
};

class LightLevelPositioning : public LightSteps, public ::testing::WithParamInterface<PositioningAnswer> {};

TEST_P(LightLevelPositioning, OnlyAnAnswerOf3A85EndsTheStep)
{
    const PositioningAnswer& p = GetParam();
    m_scanner.objectPositionResult = p.objectPositionResult;
    m_scanner.lastAsc = p.asc;
    // The three refusals stop the calibration early in the rows that get past the positioning.
    m_scanner.failBuffer[146] = 0x2400;
    m_scanner.failBuffer[27] = 0x2400;
    m_scanner.failBuffer[24] = 0x2400;
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.SetStepTextCallback(&RecordStepText);
    // A marker value no step would be expected to set, to tell whether the step touched
    // m_iErrorNo.
    cal.m_iErrorNo = 0x1234;
    const int result = cal.DoLightLevelCalibration();
    EXPECT_EQ(g_stepTexts, std::vector<std::string>{"DoLightLevelCalibration"});
    if (p.endsStep) {
        EXPECT_EQ(result, 0x3A85) << p.name;
        // m_iErrorNo stays as it was; the light level calibration never ran.
        EXPECT_EQ(cal.m_iErrorNo, 0x1234);
        // This setting is logged after the positioning, so its absence shows that the step ended
        // there.
        EXPECT_FALSE(Logged("m_bCISLightLevel_StdDev_Use = 1"));
    } else {
        // Past the positioning, the calibration's own result goes into m_iErrorNo and is returned
        // as well.
        EXPECT_EQ(result, cal.m_iErrorNo) << p.name;
        EXPECT_TRUE(Logged("m_bCISLightLevel_StdDev_Use = 1"));
    }
}

// 3A80 shares its upper byte with 3A85, so a check of that byte alone would fail here. The last
// row leaves 3A85 behind an accepted command, where it must be ignored.
INSTANTIATE_TEST_SUITE_P(Cases, LightLevelPositioning,
                         ::testing::Values(PositioningAnswer{"check condition 3A85", 2, 0x3A85, true},
                                           PositioningAnswer{"check condition 3A80", 2, 0x3A80, false},
                                           PositioningAnswer{"check condition 3B09", 2, 0x3B09, false},
                                           PositioningAnswer{"accepted", 0, 0x3A85, false}),
                         [](const ::testing::TestParamInfo<PositioningAnswer>& info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST_F(LightSteps, LightLevelCopiesAndLogsTheThreeSaturationSettings)
{
    SoftwareScannerWithModes();
    m_scanner.failBuffer[146] = 0x2400;
    m_scanner.failBuffer[27] = 0x2400;
    m_scanner.failBuffer[24] = 0x2400;
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_bCISLightLevel_StdDev_Use = false;
    cal.m_dCISLightLevel_StdDevLimit = 0.35;
    cal.m_iCISLightLevel_StdDevLimit_Count = 7;
    TakeCommands();
    cal.DoLightLevelCalibration();
    EXPECT_TRUE(Logged("m_bCISLightLevel_StdDev_Use = 0"));
    EXPECT_TRUE(Logged("m_dCISLightLevel_StdDevLimit =   0.35"));
    EXPECT_TRUE(Logged("m_iCISLightLevel_StdDevLimit_Count = 7"));
    // A software scanner: the calculation list with entry 2 off goes first,
    // then the paper move, then the resolution of mode 0.
    const std::vector<Command> commands = TakeCommands();
    // The size of the list means not found. Each index is written only while it still holds that
    // value, so it keeps the first match.
    size_t list = commands.size(), move = commands.size(), mode = commands.size();
    for (size_t i = 0; i < commands.size(); ++i) {
        const Command& c = commands[i];
        if (list == commands.size() && c.op == "writebuffer" && c.b == 225)
            list = i;
        if (move == commands.size() && c.op == "objpos")
            move = i;
        if (mode == commands.size() && c.op == "writebuffer" && c.b == 224)
            mode = i;
    }
    // Checked before the order, because a missing command has the highest index and would
    // otherwise pass as coming last.
    ASSERT_LT(list, commands.size());
    ASSERT_LT(move, commands.size());
    ASSERT_LT(mode, commands.size());
    EXPECT_LT(list, move);
    EXPECT_LT(move, mode);
    EXPECT_TRUE(LoggedContaining("CPCAidedBasicCalibration::DoLightLevelCalibration ("));
}

// ---------------------------------------------------------------- light current

TEST_F(LightSteps, LightCurrentResultGoesIntoErrorNoWithTheStepText)
{
    m_scanner.failBuffer[24] = 0x2400;
    // Declared before the calibration, which keeps a pointer to it, so that it is destroyed after
    // it.
    qln::worker::CalibrateBasicParameters settings;
    settings.LightCurrentReductionFactor = 0.8;
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_ptrSettings = &settings;
    cal.SetStepTextCallback(&RecordStepText);
    const int result = cal.DoLightCurrentCalibration();
    // Needed beside the next check, which would also hold if both values were 0.
    EXPECT_NE(result, 0);
    EXPECT_EQ(cal.m_iErrorNo, result);
    EXPECT_EQ(g_stepTexts, std::vector<std::string>{"DoLightCurrentCalibration"});
    // The refused read of the stored record ends the run before anything is written.
    for (const Command& c : m_scanner.Of("writebuffer"))
        EXPECT_TRUE(c.b != 24 && c.b != 25 && c.b != 28) << c.b;
}

TEST_F(LightSteps, ACancelInsideTheLightCurrentEndsTheStepAsTheCalibrationsAbort)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    // Requested before the step starts, so the step meets the cancel on its own way through.
    CCancel::RequestCancel();
    const int result = cal.DoLightCurrentCalibration();
    EXPECT_EQ(result, static_cast<int>(ToQlnResult(120)));
    EXPECT_EQ(cal.m_iErrorNo, result);
    // A cancel sets the abort mark and leaves the failure mark clear; callers can tell the two
    // endings apart by these flags.
    EXPECT_TRUE(cal.m_bAbort);
    EXPECT_FALSE(cal.m_bCalibrationFailed);
}

struct LightCancelCase {
    const char* name;
    bool levelStep;
};

class LightStepCancel : public LightSteps, public ::testing::WithParamInterface<LightCancelCase> {};

TEST_P(LightStepCancel, AFailureThatIsNoCancelLeavesTheAbortClear)
{
    const LightCancelCase& p = GetParam();
    m_scanner.failBuffer[146] = 0x2400;
    m_scanner.failBuffer[27] = 0x2400;
    m_scanner.failBuffer[24] = 0x2400;
    CPCAidedBasicCalibration cal(&m_s, 0);
    const int result = p.levelStep ? cal.DoLightLevelCalibration() : cal.DoLightCurrentCalibration();
    // Makes sure the step really failed; a clear abort mark after a success would prove nothing.
    EXPECT_NE(result, 0) << p.name;
    EXPECT_FALSE(cal.m_bAbort);
}

// The names come from levelStep because the name texts contain a space, which gtest does not
// accept.
INSTANTIATE_TEST_SUITE_P(Steps, LightStepCancel,
                         ::testing::Values(LightCancelCase{"light current", false}, LightCancelCase{"light level", true}),
                         [](const ::testing::TestParamInfo<LightCancelCase>& info) {
                             return info.param.levelStep ? std::string("LightLevel") : std::string("LightCurrent");
                         });

// ---------------------------------------------------------------- carriage position

struct CarriageCase {
    const char* name;
    // How long the paper status shows loading after the command (ms; -1: for ever).
    int64_t loadingMs;
    int expectedSeconds;
    bool limitLogged;
};

class CarriagePosition : public LightSteps, public ::testing::WithParamInterface<CarriageCase> {};

TEST_P(CarriagePosition, WaitsWhileLoadingAtMostTheLimitAndReportsNoError)
{
    const CarriageCase& p = GetParam();
    uint64_t sentAt = 0;
    bool sent = false;
    // Notes the test clock's time at the carriage command, from which the loading time is counted.
    m_scanner.onCommand = [&](const Command& c) {
        if (c.op == "send" && c.a == 137 && c.b == 7) {
            sent = true;
            sentAt = m_clock.clock().NowMs();
        }
    };
    // Works out the status afresh at each read, so loading ends by itself as the clock moves on.
    // Before the command the paper is not loading, and a loadingMs of 0 gives no loading at all.
    m_scanner.onStatusRead = [&] {
        const uint64_t now = m_clock.clock().NowMs();
        const bool loading = sent && (p.loadingMs < 0 || now - sentAt < static_cast<uint64_t>(p.loadingMs));
        SetState(4, loading ? 32 : 48);
    };
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_iErrorNo = 0;
    // Taken after construction, so that only the time spent in the step is measured.
    const uint64_t start = m_clock.clock().NowMs();
    cal.CalibrateA2CarriagePosition();
    const uint64_t elapsed = m_clock.clock().NowMs() - start;

    // The command goes out once, even if the carriage is still loading when the limit is reached.
    EXPECT_EQ(m_scanner.Count("send"), 1u);
    EXPECT_TRUE(Logged("CalibrateA2CarriagePosition"));
    EXPECT_TRUE(Logged("ErrorNo = 0 ( 0x0 )"));
    EXPECT_TRUE(Logged("TimeElapsed = " + std::to_string(p.expectedSeconds))) << p.name;
    EXPECT_EQ(LoggedContaining("still loading"), p.limitLogged);
    // Whole seconds are compared, so a few extra milliseconds from polling do not matter.
    EXPECT_EQ(elapsed / 1000, static_cast<uint64_t>(p.expectedSeconds));
    // Reaching the limit is logged but is not an error, so the calibration can go on.
    EXPECT_EQ(cal.m_iErrorNo, 0);
    EXPECT_FALSE(cal.m_bCalibrationFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarriagePosition,
    ::testing::Values(
        // 1 s, the command, 10 s, ready at once, one sleep, one more: 13 s.
        CarriageCase{"no loading", 0, 13, false},
        // Loading for 5 s ends inside the 10 s wait.
        CarriageCase{"short loading", 5000, 13, false},
        // Loading for 30 s: the paper wait sees it end at 31 s, then 2 s more.
        CarriageCase{"long loading", 30000, 33, false},
        // Loading for ever: the paper wait gives up after 90 s, the loop at
        // 120 s from the start, one sleep more.
        CarriageCase{"a carriage that stays loading", -1, 121, true}),
    [](const ::testing::TestParamInfo<CarriageCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(LightSteps, CarriageCommandRefusedIsLoggedAndIgnored)
{
    // The same check condition answer as in the positioning cases, here for the carriage command.
    m_scanner.sendResult = 2;
    m_scanner.lastAsc = 0x2400;
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.CalibrateA2CarriagePosition();
    EXPECT_TRUE(LoggedContaining("ErrorNo = "));
    EXPECT_TRUE(LoggedContaining("TimeElapsed = "));
    // The refusal appears in the log alone and does not reach m_iErrorNo.
    EXPECT_EQ(cal.m_iErrorNo, 0);
    EXPECT_FALSE(cal.m_bCalibrationFailed);
}

TEST_F(LightSteps, CarriageStepOnA2FirstLineScannersOnlyDropsTheFirstLineObject)
{
    // This bit makes the step take the first line path, without a carriage command.
    Page(0xC1, 151) |= 0x04;
    CPCAidedBasicCalibration cal(&m_s, 0);
    // The test does not delete this object: the step is expected to drop it and leave the pointer
    // null.
    cal.m_pFirstLineCalibration = new CA2CalibrateFirstLine();
    TakeCommands();
    const uint64_t start = m_clock.clock().NowMs();
    cal.CalibrateA2CarriagePosition();
    EXPECT_EQ(cal.m_pFirstLineCalibration, nullptr);
    EXPECT_EQ(m_scanner.Count("send"), 0u);
    // An unchanged clock shows that this path does not wait at all, not even the first second of
    // the other path.
    EXPECT_EQ(m_clock.clock().NowMs(), start);
    EXPECT_TRUE(Logged("CalibrateA2CarriagePosition"));
    // The step's name is logged on both paths, the elapsed time only on the one that sends the
    // command.
    EXPECT_FALSE(LoggedContaining("TimeElapsed"));
}

}  // namespace
}  // namespace basiccaltest
