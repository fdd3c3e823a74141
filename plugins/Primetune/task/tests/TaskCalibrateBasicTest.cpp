// The basic calibration task's decisions: the speed slot, the set-up of the
// calibration object, the run's result code with a scripted run in place of
// the calibration, the lens correction step, the flash store, the camera
// lines and help mask, PostTask, PreTask and the golden thread sheet scan.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "Sharedstate/RunFlags.h"
#include "TaskRig.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "colourstitchlens/LensCorrection.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"

namespace primetunetest {
namespace {

// FlashStores matches the first two against a recorded send command's a and b. The other two are
// compared with b of a recorded writebuffer command, and kDpiBuffer is also the key under which
// m_scanner.failBuffer makes that write fail.
constexpr int kFlashType = 253;
constexpr int kFlashLabelQualifier = 34;
constexpr int kDpiBuffer = 224;
constexpr int kCalculationBuffer = 225;

// Turns an error table number into the int that setup and RunCalibration return. Results that are
// not table numbers, such as the sense code 0x3A00, are compared without it.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

TEST_F(TaskRig, UnsetSpeedIsSetByScannerTypeExceptOnTypes3And8And9)
{
    struct Case {
        int type;
        double given;
        double expected;
    };
    // Zero counts as unset: type 7 then gets 5.0, types 4 and 2 get 3.0, and types 3, 8 and 9 keep
    // the zero. The row with 1e-6 shows that even a tiny speed counts as given and is left alone.
    const Case cases[] = {
        {7, 0.0, 5.0}, {4, 0.0, 3.0}, {2, 0.0, 3.0}, {7, 2.0, 2.0}, {4, 1e-6, 1e-6},
        {3, 0.0, 0.0}, {8, 0.0, 0.0}, {9, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SetType(c.type);
        // The order matters in every test that changes the type, family, camera count or a page
        // byte: change first, then Reread, and only then the setup or run that depends on it.
        Reread();
        auto task = MakeTask();
        task->m_dMaxInchPerSecond = c.given;
        task->ApplyMaxInchPerSecond();
        EXPECT_DOUBLE_EQ(task->m_dMaxInchPerSecond, c.expected) << "type " << c.type << " given " << c.given;
    }
}

TEST_F(TaskRig, SetupCopiesTheCisValuesOnCisScannersAndTheKPlateLimitElsewhere)
{
    for (const int type : {7, 8, 4}) {
        SetType(type);
        Reread();
        auto task = MakeTask();
        auto& s = task->m_Settings;
        // Each value that is checked below differs from the one expected on type 4, for example
        // 9.5 against 6.0 or a median width of 33 against 51, so a setting that was wrongly copied
        // or wrongly skipped shows on one of the types.
        s.ReducedIntensityCheck_Limit = 9.5;
        s.UseReducedIntensityCheck = true;
        s.UseReducedIntensityCheck_SaveDontFail = false;
        s.Median_Use = true;
        s.Median_Limit = 7;
        s.Median_Width = 33;
        s.CISLightLevel_StdDev_Use = false;
        s.CISLightLevel_StdDevLimit = 0.7;
        s.CISLightLevel_StdDevLimit_Count = 12;
        s.NeedWhitePatchLeft = true;
        s.LimitWhitePatchLeft[0] = 61;
        s.LimitWhitePatchRight[1] = 201;
        s.LimitBlackPatchRight[1] = 40;
        s.KPlateBlackMaxVal = 77;
        ASSERT_EQ(task->setup(), 0) << type;
        const CPCAidedBasicCalibration& cal = *task->m_pCalibration;
        // Types 7 and 8 are the CIS scanners of this loop. KPlateBlackMaxVal goes the other way
        // round from the rest: type 4 takes the 77, types 7 and 8 stay at 50.
        const bool cis = type != 4;
        // The addresses are compared, not the contents: the calibration object works on the task's
        // own settings and results, so both must stay in place while it runs.
        EXPECT_EQ(cal.m_ptrSettings, &task->m_Settings);
        EXPECT_EQ(cal.m_ptrResults, task->m_pResults);
        EXPECT_EQ(cal.m_dReducedIntensityCheck_Limit, cis ? 9.5 : 6.0) << type;
        EXPECT_EQ(cal.m_bUseReducedIntensityCheck_SaveDontFail, !cis) << type;
        EXPECT_EQ(cal.m_bMedian_Use, cis) << type;
        EXPECT_EQ(cal.m_iMedian_Limit, cis ? 7 : 5) << type;
        EXPECT_EQ(cal.m_iMedian_Width, cis ? 33 : 51) << type;
        EXPECT_EQ(cal.m_bCISLightLevel_StdDev_Use, !cis) << type;
        EXPECT_EQ(cal.m_dCISLightLevel_StdDevLimit, cis ? 0.7 : 0.2) << type;
        EXPECT_EQ(cal.m_iCISLightLevel_StdDevLimit_Count, cis ? 12 : 100) << type;
        EXPECT_EQ(cal.m_bSecondWhitePatchPresent, cis) << type;
        EXPECT_EQ(cal.m_dLimitWhitePatchLeft[0], cis ? 61.0 : 50.0) << type;
        EXPECT_EQ(cal.m_dLimitWhitePatchRight[1], cis ? 201.0 : 255.0) << type;
        EXPECT_EQ(cal.m_dLimitBlackPatchRight[1], cis ? 40.0 : 255.0) << type;
        EXPECT_EQ(cal.m_dKPlateBlackMaxVal, cis ? 50.0 : 77.0) << type;
        // Skipping the black reference (black with the light off) on CIS only.
        EXPECT_EQ(cal.m_bBlackWithLightOff, cis) << type;
        EXPECT_TRUE(cal.m_bUseNativeColor);
        EXPECT_TRUE(cal.m_bShortSheetScan);
        EXPECT_FALSE(cal.m_bLowPassFiltration);
        EXPECT_EQ(cal.m_iLowPassFiltrationWidth, 1);
        EXPECT_STREQ(cal.m_szOutputFolder, task->m_strResultFolder.c_str());
    }
}

TEST_F(TaskRig, IgnoreSaturatedPixelsIsOnUnlessPageC1Byte124SaysOffAndTheSettingDecidesWhenGiven)
{
    struct Case {
        bool bit;
        int setting;
        bool expected;
    };
    // A setting of -1 means not given, and then the result is the opposite of the page bit.
    // Otherwise the setting wins and any nonzero value is on: in the last row the bit says off,
    // but 5 turns the option on.
    const Case cases[] = {{false, -1, true}, {true, -1, false}, {true, 1, true}, {false, 0, false}, {true, 5, true}};
    for (const Case& c : cases) {
        Page(0xC1, 124) = c.bit ? 1 : 0;
        Reread();
        auto task = MakeTask();
        task->m_Settings.IgnoreSaturatedPixels = c.setting;
        ASSERT_EQ(task->setup(), 0);
        EXPECT_EQ(task->m_pCalibration->m_bIgnoreSaturatedPixels, c.expected) << c.bit << ' ' << c.setting;
    }
}

TEST_F(TaskRig, PassCountIsThreeOnlyForTheListedFamiliesWithLetterPAndFiveCameras)
{
    struct Case {
        int type;
        int family;
        char letter;
        int cameras;
        int expected;
    };
    // The first three rows are family and type pairs that get three passes. Each later row changes
    // one thing in the first row, the letter, the camera count, the family or the type, and falls
    // back to one pass.
    const Case cases[] = {
        {7, 10, 'p', 5, 3}, {7, 3, 'p', 5, 3}, {8, 32, 'p', 5, 3}, {7, 10, 'q', 5, 1},
        {7, 10, 'p', 4, 1}, {7, 17, 'p', 5, 1}, {4, 10, 'p', 5, 1},
    };
    for (const Case& c : cases) {
        SetType(c.type);
        SetFamily(c.family);
        Page(0xC0, 65) = static_cast<uint8_t>(c.letter);
        SetCameras(c.cameras);
        Reread();
        auto task = MakeTask();
        ASSERT_EQ(task->setup(), 0);
        EXPECT_EQ(task->m_pCalibration->m_iBlackWhiteAreaPasses, c.expected)
            << c.type << ' ' << c.family << ' ' << c.letter << ' ' << c.cameras;
    }
}

TEST_F(TaskRig, TheSheetReferencesGoToAllThreeSlotsWithGrayEqualToGreen)
{
    struct Case {
        int type;
        int family;
        bool blackTaken;
    };
    // Family 12 is a CIS scanner of the kind that scans its black reference.
    const Case cases[] = {{7, 17, false}, {7, 12, true}, {4, 17, true}};
    for (const Case& c : cases) {
        SetType(c.type);
        SetFamily(c.family);
        Reread();
        auto task = MakeTask();
        // The channels differ, so the grey check below can tell green from the others: 229.25 is
        // neither red nor the mean of the three, which is about 226.9.
        const double white[3] = {231.5, 229.25, 220.0};
        const double black[3] = {11.0, 12.5, 13.0};
        task->m_SheetInfo.SetReferenceRgb(false, white, black);
        ASSERT_EQ(task->setup(), 0);
        const CPCAidedBasicCalibration& cal = *task->m_pCalibration;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(cal.m_dWhiteRefRgb[i], white[i]);
            EXPECT_EQ(cal.m_dWhiteRefRgbBarCode[i], white[i]);
            EXPECT_EQ(cal.m_dWhiteRefRgbDefault[i], white[i]);
            // Where the black is not taken this only proves that the slot does not hold the
            // sheet's value; what it holds instead is not fixed here. The black values have no
            // repeats, so a swapped channel fails too.
            EXPECT_EQ(cal.m_dBlackRefRgb[i] == black[i], c.blackTaken) << c.family;
            EXPECT_EQ(cal.m_dBlackRefRgbBarCode[i] == black[i], c.blackTaken) << c.family;
            EXPECT_EQ(cal.m_dBlackRefRgbDefault[i] == black[i], c.blackTaken) << c.family;
        }
        EXPECT_EQ(cal.m_dWhiteRefGray, 229.25);
        EXPECT_EQ(cal.m_dBlackRefGray == 12.5, c.blackTaken);
    }
}

TEST_F(TaskRig, SaveErrorFilesOnlyWithSaveScansOnErrorAndWithoutSaveScans)
{
    struct Case {
        bool onError;
        bool scans;
        bool expected;
    };
    // Error files are wanted only when the scans are not being saved anyway, so SaveScans switches
    // them off even with SaveScansOnError on.
    const Case cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        auto task = MakeTask();
        task->m_bSaveScansOnError = c.onError;
        task->m_bSaveScans = c.scans;
        ASSERT_EQ(task->setup(), 0);
        EXPECT_EQ(task->m_pCalibration->m_bSaveErrorFiles, c.expected) << c.onError << ' ' << c.scans;
        // This flag follows m_bSaveScans alone; m_bSaveScansOnError has no say in it.
        EXPECT_EQ(task->m_pCalibration->m_bLensCorrectionMode, c.scans);
    }
}

TEST_F(TaskRig, AFailingScannerPreparationIsReturnedBeforeTheFolderIsSet)
{
    // Makes the scanner's send commands fail, which setup meets while it prepares the scanner.
    // Only a nonzero result is asked for, not a particular code.
    m_scanner.sendResult = 0x1234;
    auto task = MakeTask();
    const int result = task->setup();
    EXPECT_NE(result, 0);
    // The folder not having arrived in the object proves the order of the steps: setup left before
    // it came to that copy.
    EXPECT_NE(std::string(task->m_pCalibration->m_szOutputFolder), task->m_strResultFolder);
}

TEST_F(TaskRig, AResultFolderLongerThanTheCalibrationTakesFailsWith1277)
{
    auto task = MakeTask();
    // With the slash this is 300 characters and is refused whole, not cut short. The second folder
    // has 259, which with the terminating null makes 260 bytes, and is accepted. The same task is
    // used for both, so a refused setup can be repeated.
    task->m_strResultFolder = std::string(299, 'r') + "/";
    EXPECT_EQ(task->setup(), Code(1277));
    EXPECT_NE(std::string(task->m_pCalibration->m_szOutputFolder), task->m_strResultFolder);
    task->m_strResultFolder = std::string(258, 'r') + "/";
    EXPECT_EQ(task->setup(), 0);
}

TEST_F(TaskRig, EverySetupReplacesTheRecordAndAppendsTheResolutionsAgain)
{
    auto task = MakeTask();
    ASSERT_EQ(task->setup(), 0);
    // Kept to compare after the second setup: the calibration object must be the same one, while
    // its results pointer must follow the task's current record.
    const CPCAidedBasicCalibration* calibration = task->m_pCalibration;
    EXPECT_EQ(task->m_Resolutions, (std::vector<int32_t>{300, 600}));
    EXPECT_EQ(task->m_iCameraCount, 3);
    ASSERT_EQ(task->setup(), 0);
    EXPECT_EQ(task->m_pCalibration, calibration) << "the object is kept";
    EXPECT_EQ(task->m_pCalibration->m_ptrResults, task->m_pResults);
    // Setup adds to the list without clearing it, so two resolutions become four entries after the
    // second call. Code that walks m_Resolutions must expect repeats.
    EXPECT_EQ(task->m_Resolutions, (std::vector<int32_t>{300, 600, 300, 600}));
}

// ---- The run ----

class RunTest : public TaskRig {
protected:
    // What the scripted run leaves behind for RunCalibration to judge. errorNo goes into the
    // calibration object and recordResult into the thread record, two separate places whose
    // precedence the tests check. A default Script is a successful run.
    struct Script {
        int32_t errorNo = 0;
        int32_t recordResult = 0;
        bool abort = false;
        bool cancelRequest = false;
        bool reduced = false;
        // Camera indexes count from 0 for camera A, so -1 stands for no camera. The first marks
        // the camera's overall flag, the second only its flag in the second row of the
        // per-resolution table.
        int reducedCamera = -1;
        int reducedModeCamera = -1;
        std::vector<int> failedCameras;
    };

    void SetUp() override
    {
        TaskRig::SetUp();
        // Bit 0 of this byte announces lens correction support, so the ALE step runs by default in
        // these tests and a test without it has to clear the byte again.
        Page(0xC1, 86) = 1;
        Reread();
        // The lens members are static and would otherwise carry over from the test before.
        m_lensRuns = 0;
        m_lensPicture = true;
        m_lensFailed = false;
    }

    // Makes a task whose calibration is replaced by a function that only sets the outcome from the
    // script. The script is captured by value because the function runs after this call has
    // returned; the fixture is captured by pointer and must outlive the run.
    std::unique_ptr<CTaskCalibrateBasic> Prepared(const Script& script)
    {
        auto task = MakeTask();
        task->m_RunCalibration = [this, script](BasicCalibrationThreadParameter* record) {
            m_sheetKind = record->m_iSheetType;
            CPCAidedBasicCalibration& cal = *record->m_pCalibration;
            cal.m_pfnLensRun = &RunTest::LensRun;
            cal.m_iErrorNo = script.errorNo;
            cal.m_bAbort = script.abort;
            cal.m_bReducedIntensityCheckFailed = script.reduced;
            if (script.reducedCamera >= 0)
                cal.m_bReducedIntensityFailed[script.reducedCamera] = 1;
            if (script.reducedModeCamera >= 0)
                cal.m_bReducedIntensityFailedDpi[1][script.reducedModeCamera] = 1;
            for (int c : script.failedCameras)
                CCamera::SetGlobalCameraFailed(c);
            // The request arrives in the middle of the run: after setup has finished and before
            // RunCalibration looks at the outcome.
            if (script.cancelRequest)
                CCancel::RequestCancel();
            // The result is written before the running flag drops, so that whoever waits on the
            // flag finds a finished result.
            record->m_iResult = script.recordResult;
            record->m_bRunning = false;
            return 0u;
        };
        return task;
    }

    // Static because it is installed as a plain function pointer and has no fixture to work on,
    // which is why its switches and counter are static too.
    static QlnResult LensRun(CLensCorrection& lens)
    {
        ++m_lensRuns;
        if (m_lensPicture)
            lens.m_Picture.CreateFilled(300, 8, 4, PIC_RGB, 200, 200, 200);
        // The return value is 0 in every case. A failed scan shows only in the picture that was
        // not filled, a failed correction only in m_bResult, and the task must tell the two apart,
        // as 991 and 992.
        lens.m_bResult = !m_lensFailed;
        return 0;
    }

    int Run(CTaskCalibrateBasic& task)
    {
        const int result = task.setup();
        if (result != 0)
            return result;
        // Drops the commands that setup sent, so that FlashStores and similar checks afterwards
        // count only what the run itself sent.
        TakeCommands();
        return task.RunCalibration();
    }

    size_t FlashStores() const
    {
        size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise. Both numbers must fit, so sends of
        // another type or qualifier are not counted.
        for (const Command& c : m_scanner.Of("send"))
            n += c.a == kFlashType && c.b == kFlashLabelQualifier;
        return n;
    }
    bool AleSaved(const CTaskCalibrateBasic& task) const
    {
        // The name is appended directly, so m_strResultFolder has to end in a slash.
        return std::filesystem::exists(task.m_strResultFolder + "ALE.tif");
    }

    static inline int m_lensRuns = 0;
    static inline bool m_lensPicture = true;
    static inline bool m_lensFailed = false;
    int32_t m_sheetKind = -1;
};

TEST_F(RunTest, TheResultCodeFollowsTheObjectsFlagsInTheirOrder)
{
    // A value that no script sets, so seeing it as the result proves that the code 2 was replaced
    // by the scanner's sense code.
    m_scanner.lastAsc = 0x3A00;
    struct Case {
        const char* name;
        Script script;
        bool saveDontFail;
        int expected;
        bool lensRun;
        bool flash;
    };
    Script error2;
    error2.errorNo = 2;
    Script errorCode;
    // Both places hold an error here, and the expected 0x4711 shows that the object's error is
    // looked at before the record's 0x99.
    errorCode.errorNo = 0x4711;
    errorCode.recordResult = 0x99;
    Script record;
    record.recordResult = 2;
    Script reducedC;
    reducedC.reduced = true;
    reducedC.reducedCamera = 2;
    Script reducedModeB;
    reducedModeB.reduced = true;
    reducedModeB.reducedModeCamera = 1;
    Script reducedNone;
    reducedNone.reduced = true;
    Script aborted;
    aborted.abort = true;
    // SaveDontFail is on in several failing rows to show that it excuses reduced intensity and
    // nothing else. The camera picks the code: index 2 gives 323, index 1 gives 322, and with no
    // camera marked it is 119. Lens step and flash store both happen only when the result is 0.
    const Case cases[] = {
        {"success", Script{}, false, 0, true, true},
        {"object error 2 is the sense code", error2, true, 0x3A00, false, false},
        {"object error before the record", errorCode, true, 0x4711, false, false},
        {"record result 2 is the sense code", record, true, 0x3A00, false, false},
        {"reduced intensity on camera C", reducedC, false, Code(323), false, false},
        {"reduced intensity saved", reducedC, true, 0, true, true},
        {"reduced intensity in one use mode on camera B", reducedModeB, false, Code(322), false, false},
        {"reduced intensity without a camera", reducedNone, false, Code(119), false, false},
        {"aborted", aborted, true, Code(302), false, false},
    };
    for (const Case& c : cases) {
        m_lensRuns = 0;
        m_scanner.commands.clear();
        auto task = Prepared(c.script);
        task->m_bStoreToFlash = true;
        task->m_Settings.UseReducedIntensityCheck_SaveDontFail = c.saveDontFail;
        EXPECT_EQ(Run(*task), c.expected) << c.name;
        EXPECT_EQ(m_sheetKind, QLN_CALIBRATION_SHEET_MANUAL) << c.name;
        EXPECT_EQ(m_lensRuns > 0, c.lensRun) << c.name;
        EXPECT_EQ(FlashStores() > 0, c.flash) << c.name;
    }
}

TEST_F(RunTest, ACancelStopsWaitsAndStitchesAndEndsAsCancelled)
{
    struct Case {
        const char* name;
        Script script;
    };
    Script byError;
    byError.errorNo = Code(120);
    Script byRequest;
    byRequest.cancelRequest = true;
    const Case cases[] = {{"cancel result in the object", byError}, {"cancel requested during the run", byRequest}};
    for (const Case& c : cases) {
        // The cancel flags are static. Without the reset the first case would leave m_bIsCancelled
        // set, and the second would pass its last check without having done anything.
        CCancel::Reset();
        m_lensRuns = 0;
        auto task = Prepared(c.script);
        task->m_bStoreToFlash = true;
        // Setup is called here rather than through Run so that the clock can be read between the
        // two; the time measured then belongs to RunCalibration alone.
        ASSERT_EQ(task->setup(), 0);
        TakeCommands();
        const uint64_t before = m_clock.clock().NowMs();
        EXPECT_EQ(task->RunCalibration(), Code(120)) << c.name;
        EXPECT_GE(m_clock.clock().NowMs() - before, CTaskCalibrateBasic::kCancelWaitMs) << c.name;
        bool stitched = false;
        for (const Command& cmd : m_scanner.Of("send"))
            stitched = stitched || (cmd.a == 0xFF && cmd.data == Bytes{0, 0, 0, 3});
        EXPECT_TRUE(stitched) << c.name << ": adjust and stitch";
        EXPECT_EQ(FlashStores(), 0u) << c.name;
        EXPECT_EQ(m_lensRuns, 0) << c.name;
        EXPECT_TRUE(CCancel::m_bIsCancelled) << c.name;
    }
}

TEST_F(RunTest, WithoutLensCorrectionSupportNoAleStepRunsAndNoPictureIsWritten)
{
    Page(0xC1, 86) = 0;
    Reread();
    auto task = Prepared(Script{});
    // With pictures wanted, a lens step that ran after all would leave ALE.tif behind, so the
    // missing file says something.
    task->m_bSaveScans = true;
    EXPECT_EQ(Run(*task), 0);
    EXPECT_EQ(m_lensRuns, 0);
    EXPECT_FALSE(AleSaved(*task));
    EXPECT_TRUE(Logged("No EHA/ALE calibration performed, since it is not supported by the scanner "
                       "(scanInquiryPage 0xC1 byte 86 bit 0) or Merrow color only scanner"));
}

TEST_F(RunTest, EachSkipSwitchAloneSkipsTheAleStep)
{
    for (bool qln::worker::CalibrateBasicParameters::*flag :
         {&qln::worker::CalibrateBasicParameters::DontLensCorrection,
          &qln::worker::CalibrateBasicParameters::DoAnalogCalibrationOnly,
          &qln::worker::CalibrateBasicParameters::DoLightProfileCalibrationOnly}) {
        m_lensRuns = 0;
        auto task = Prepared(Script{});
        // Each round sets one switch on a fresh task through a pointer to member, so no switch can
        // hide behind another.
        task->m_Settings.*flag = true;
        EXPECT_EQ(Run(*task), 0);
        EXPECT_EQ(m_lensRuns, 0);
    }
}

TEST_F(RunTest, TheAleStepsFailuresAndWhenItsPictureIsSaved)
{
    struct Case {
        const char* name;
        bool picture;
        bool failed;
        bool saveScans;
        bool onError;
        int expected;
        bool saved;
    };
    // Rows three and four are the same failure, and only the switch decides whether the picture is
    // kept. A good run keeps its picture only with SaveScans.
    const Case cases[] = {
        {"good, on error only", true, false, false, true, 0, false},
        // Nothing was scanned: there is no picture to keep.
        {"scan failed, on error only", false, false, false, true, Code(991), false},
        {"correction failed, on error only", true, true, false, true, Code(992), true},
        {"correction failed, no pictures", true, true, false, false, Code(992), false},
        {"good, SaveScans", true, false, true, false, 0, true},
    };
    for (const Case& c : cases) {
        // ALE.tif from an earlier case would make AleSaved true for this one.
        std::filesystem::remove_all(m_root.sub("result"));
        m_lensPicture = c.picture;
        m_lensFailed = c.failed;
        m_scanner.commands.clear();
        auto task = Prepared(Script{});
        task->m_bStoreToFlash = true;
        task->m_bSaveScans = c.saveScans;
        task->m_bSaveScansOnError = c.onError;
        EXPECT_EQ(Run(*task), c.expected) << c.name;
        EXPECT_EQ(AleSaved(*task), c.saved) << c.name;
        EXPECT_EQ(FlashStores() > 0, c.expected == 0) << c.name << ": flash only after success";
    }
}

TEST_F(RunTest, AFailedAleSaveIsIgnored)
{
    m_lensPicture = true;
    auto task = Prepared(Script{});
    task->m_bSaveScans = true;
    ASSERT_EQ(task->setup(), 0);
    // A file where the result folder should be: neither folder nor picture.
    std::filesystem::create_directories(m_root.sub(""));
    // The folder is changed only after setup, so setup still works on a usable one and just the
    // saving of the picture meets the obstacle.
    task->m_strResultFolder = m_root.sub("blocked") + "/";
    { FILE* f = std::fopen(m_root.sub("blocked").c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    EXPECT_EQ(task->RunCalibration(), 0);
}

TEST_F(RunTest, ARunWithoutSetUpIsRefusedBeforeTheScannerIsTouched)
{
    auto task = Prepared(Script{});
    // Clears what making the task may have sent; the check below then covers RunCalibration alone.
    TakeCommands();
    EXPECT_EQ(task->RunCalibration(), Code(302));
    EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(RunTest, WithoutStoreToFlashNothingIsStored)
{
    auto task = Prepared(Script{});
    task->m_bStoreToFlash = false;
    EXPECT_EQ(Run(*task), 0);
    EXPECT_EQ(FlashStores(), 0u);
}

TEST_F(RunTest, EveryCameraIsLoggedAndTheFailedOnesMarkTheHelpMask)
{
    Script script;
    // Index 1 is camera B and index 7 is camera H. The latter lies beyond the three cameras that
    // setup counts on this rig, yet all eight lines are expected in the log.
    script.failedCameras = {1, 7};
    auto task = Prepared(script);
    EXPECT_EQ(Run(*task), 0) << "camera failures alone do not change the result";
    const char* lines[] = {"QLN_CAMERA_A OK", "QLN_CAMERA_B FAILED", "QLN_CAMERA_C OK", "QLN_CAMERA_D OK",
                           "QLN_CAMERA_E OK", "QLN_CAMERA_F OK",     "QLN_CAMERA_G OK", "QLN_CAMERA_H FAILED"};
    for (const char* line : lines)
        EXPECT_TRUE(Logged(line)) << line;

    // The expected mask comes from a second task through the same setter, so the test does not
    // depend on which bits stand for which camera. The nonzero check below rules out that both
    // masks are simply empty.
    CTaskCalibrateBasic expected(&m_s);
    expected.SetHelpMaskCameraFailed(1);
    expected.SetHelpMaskCameraFailed(7);
    EXPECT_EQ(task->GetHelpMask(), expected.GetHelpMask());
    EXPECT_NE(task->GetHelpMask(), 0u);
}

// ---- PreTask, PostTask ----

TEST_F(TaskRig, PostTaskSelectsEveryResolutionAndReturnsTheFirstFailureWhileTheLoopGoesOn)
{
    auto task = MakeTask();
    task->m_Resolutions = {300, 600};
    ASSERT_EQ(task->PreTask(), 0);
    TakeCommands();
    // Every write to this buffer now fails, so both resolutions fail. Exactly two such writes
    // prove that the second was still tried, and 0x21 must come back although other writes succeed
    // after it.
    m_scanner.failBuffer[kDpiBuffer] = 0x21;
    const int result = task->PostTask();
    EXPECT_EQ(result, 0x21);
    int dpiWrites = 0;
    int calculationWrites = 0;
    for (const Command& c : m_scanner.Of("writebuffer")) {
        dpiWrites += c.b == kDpiBuffer;
        calculationWrites += c.b == kCalculationBuffer;
    }
    EXPECT_EQ(dpiWrites, 2) << "the loop goes on after a failure";
    EXPECT_GE(calculationWrites, 2);

    m_scanner.failBuffer.clear();
    // The earlier failure is not remembered: each call starts with a clean result.
    EXPECT_EQ(task->PostTask(), 0);
}

TEST_F(TaskRig, PreTaskSetsTheEdgeAdjustNeutralAndPostTaskPutsItBack)
{
    // Four signed 16-bit values, high byte first: 3, -2 (0xFFFE), 5 and 1. The negative and the
    // unequal numbers would expose a lost sign or a changed order.
    const Bytes edge{0x00, 0x03, 0xFF, 0xFE, 0x00, 0x05, 0x00, 0x01};
    m_scanner.buffers[8] = edge;
    // Returns the edge adjust data written since the last look, accepting both buffer numbers, 8
    // and 0x48. TakeCommands empties the record, so the PreTask writes do not turn up again among
    // those of PostTask.
    auto edgeWrites = [this] {
        std::vector<Bytes> writes;
        for (const Command& c : TakeCommands())
            if (c.op == "writebuffer" && (c.b == 8 || c.b == 0x48))
                writes.push_back(c.data);
        return writes;
    };
    auto task = MakeTask();
    task->m_Resolutions = {300, 600};
    TakeCommands();
    EXPECT_EQ(task->PreTask(), 0);
    const auto neutral = edgeWrites();
    ASSERT_EQ(neutral.size(), 1u);
    EXPECT_EQ(neutral.front(), Bytes(8, 0));
    task->PostTask();
    const auto restored = edgeWrites();
    ASSERT_FALSE(restored.empty());
    // Only the first write has to carry the old values, byte for byte; further ones are allowed.
    EXPECT_EQ(restored.front(), edge);
}

// ---- The golden thread sheet ----

TEST_F(TaskRig, TheGoldenThreadSheetIsScannedIn300DpiColourCentredAndACheckConditionIsTheSenseCode)
{
    // The counter is shared by all scanner objects and goes into the window's top edge, so it has
    // to start afresh for the check of that edge to hold.
    CScanner::ResetWindowCounter();
    auto task = MakeTask();
    CPicture picture;
    // Status 2 is the check condition. The caller must get the sense code set below, not the bare
    // 2.
    m_scanner.scanResult = 2;
    m_scanner.lastAsc = 0x3A00;
    TakeCommands();
    EXPECT_EQ(task->ScanGoldenThreadSheet(picture), 0x3A00);
    const auto dpi = m_scanner.Of("writebuffer");
    ASSERT_FALSE(dpi.empty());
    EXPECT_EQ(dpi.front().b, kDpiBuffer);
    // 0x012C is 300, high byte first.
    EXPECT_EQ(dpi.front().data, (Bytes{0x01, 0x2C})) << "the 300 dpi mode";
    const auto windows = m_scanner.Of("setwindow");
    ASSERT_FALSE(windows.empty());
    const Bytes& w = windows.back().data;
    // Eight header bytes, then the window descriptor, of which the last field read is the length
    // at offset 18 with its four bytes, so 22 are needed.
    ASSERT_GE(w.size(), 8u + 22u);
    auto be32 = [&](size_t at) { return w[at] << 24 | w[at + 1] << 16 | w[at + 2] << 8 | w[at + 3]; };
    const size_t d = 8;
    EXPECT_EQ(w[d + 2] << 8 | w[d + 3], 300);
    // Positions count in 1/1200 inch. Centring a 12 inch wide window on 36 inches leaves (36 - 12)
    // / 2 = 12 inches on the left, that is 14400.
    EXPECT_EQ(be32(d + 6), 12 * 1200) << "left edge at 12 inches on a 36-inch scanner";
    EXPECT_LE(be32(d + 10), 1) << "top 0 (the wrapper adds its window counter)";
    EXPECT_EQ(be32(d + 14), 12 * 1200);
    EXPECT_EQ(be32(d + 18), 16 * 1200);
}

TEST_F(TaskRig, AFailedModeSelectionIsReturnedBeforeAnyScan)
{
    auto task = MakeTask();
    CPicture picture;
    // The resolution is written before the window is set, so this failure must end the scan with
    // no window command sent at all.
    m_scanner.failBuffer[kDpiBuffer] = 0x55;
    TakeCommands();
    EXPECT_NE(task->ScanGoldenThreadSheet(picture), 0);
    EXPECT_TRUE(m_scanner.Of("setwindow").empty());
}

}  // namespace
}  // namespace primetunetest
