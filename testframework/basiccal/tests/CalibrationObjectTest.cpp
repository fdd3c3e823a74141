/*
 * Checks the calibration object outside a full run: its defaults, the flags it takes from the
 * scanner, its failed and abort states, the sub-objects it owns and its buffer helpers. The
 * fixture's scanner m_s answers from inquiry pages the tests edit, and the commands sent to it are
 * recorded. A test that edits a page clears the scanner's stored pages before it builds the
 * calibration, and one that counts commands first takes away those of its own set-up. Sub-objects
 * are made with new, put into the public pointers and left to the calibration to free.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include "BasicCalRig.h"
#include "cis/A2CalibrateFirstLine.h"
#include "cis/CISStartStopCalibration.h"
#include "cis/CisBinGainOffsetCalibration.h"
#include "cis/CisGainOffsetCalibration.h"
#include "colourstitchlens/LensCorrection.h"
#include "environment/StandardFolders.h"
#include "scanner/Scan.h"

namespace basiccaltest {
namespace {

using Calibration = CPCAidedBasicCalibration;

// The text is changed in place and only a space counts as a blank: the tab in the sixth case stays
// and the space after it is replaced. Of two leading spaces the second remains, and a text without
// a space is left as it is.
TEST(ReplaceFirstBlankTest, OnlyTheFirstBlankBecomesEquals)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"1.2 beta 3", "1.2=beta 3"}, {"1.2", "1.2"},   {"", ""},       {" ", "="},
        {"  x", "= x"},               {"a\tb c", "a\tb=c"}, {"Version 7.1.0", "Version=7.1.0"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        ReplaceFirstBlank(text);
        EXPECT_EQ(text, c.out) << '"' << c.in << '"';
    }
}

// The expected texts come from a second CProgramInfo loaded with the same words, so the test does
// not depend on the version number of the build.
TEST_F(BasicCalTest, VersionAndBuildTextsGetEqualsForTheirFirstBlank)
{
    CProgramInfo plain;
    plain.Load(0, "Version", "Build");
    Calibration cal(&m_s, 0);
    std::string version = plain.versionLine;
    std::string build = plain.buildLine;
    ReplaceFirstBlank(version);
    ReplaceFirstBlank(build);
    EXPECT_EQ(cal.m_ProgramInfo.versionLine, version);
    EXPECT_EQ(cal.m_ProgramInfo.buildLine, build);
    // rfind with position 0 matches only at the start. This ties the replaced blank to the one
    // right after the label, which the comparison above alone would not show.
    EXPECT_EQ(cal.m_ProgramInfo.versionLine.rfind("Version=", 0), 0u) << cal.m_ProgramInfo.versionLine;
}

TEST_F(BasicCalTest, ConstructionAndDestructionSendNothing)
{
    // The inquiry pages are read once for the scanner object.
    m_s.InquiryPages().GetFlag(PageC6, 46, 0, false);
    // Throws away the commands recorded so far, so that only those of the object's own lifetime
    // are counted.
    TakeCommands();
    {
        // The inner block ends the object before the commands are looked at, so the destructor is
        // covered too.
        Calibration cal(&m_s, 1);
    }
    EXPECT_TRUE(TakeCommands().empty());
}

// Both flags follow the same bit. 0xFE has every other bit set and must still give false, which
// rules out a test for a byte that is merely not zero.
TEST_F(BasicCalTest, TheTwoScannerFlagsComeFromPageC6Byte46Bit0)
{
    for (uint8_t byte : {0x00, 0x01, 0xFE, 0xFF}) {
        Page(0xC6, 46) = byte;
        // Without this the scanner could answer from the page it read for the byte before.
        m_s.ClearInquiryPages();
        Calibration cal(&m_s, 0);
        EXPECT_EQ(cal.m_bExtendedOffsetRange, (byte & 1) != 0) << int(byte);
        EXPECT_EQ(cal.m_b16BitGain, (byte & 1) != 0) << int(byte);
    }
}

// One table holds fields of different types, and each failure names its field. Anyone who changes
// a default in the constructor has to change its row here.
TEST_F(BasicCalTest, FieldDefaults)
{
    Calibration cal(&m_s, 0);
    using Value = std::variant<double, int64_t, bool, std::string, const void*>;
    // A variant compares equal only when both sides hold the same alternative. The rows therefore
    // name the type: int64_t for integers, const void* for pointers, and std::string for character
    // arrays so that the text is compared and not the address.
    struct Case {
        const char* name;
        Value actual;
        Value expected;
    };
    // The default output folder is the program data folder with exactly one slash made sure of at
    // its end, because file names are put straight behind it. back() needs a text that is not
    // empty.
    std::string dataFolder = qln::environment::GetProgramDataFolder().string();
    if (dataFolder.back() != '/')
        dataFolder += '/';
    // Of the pointers listed, only m_ptrScanner is set after construction. Arrays are sampled,
    // often at their last element, such as m_PatchValues[2][287], to show that clearing reaches
    // the end.
    const Case cases[] = {
        {"m_pStartStopCalibration", static_cast<const void*>(cal.m_pStartStopCalibration),
         static_cast<const void*>(nullptr)},
        {"m_pLensCorrection", static_cast<const void*>(cal.m_pLensCorrection), static_cast<const void*>(nullptr)},
        {"m_pCisGainOffsetCalibration", static_cast<const void*>(cal.m_pCisGainOffsetCalibration),
         static_cast<const void*>(nullptr)},
        {"m_pCisBinGainOffset", static_cast<const void*>(cal.m_pCisBinGainOffset), static_cast<const void*>(nullptr)},
        {"m_pFirstLineCalibration", static_cast<const void*>(cal.m_pFirstLineCalibration),
         static_cast<const void*>(nullptr)},
        {"m_ptrResults", static_cast<const void*>(cal.m_ptrResults), static_cast<const void*>(nullptr)},
        {"m_ptrSettings", static_cast<const void*>(cal.m_ptrSettings), static_cast<const void*>(nullptr)},
        {"m_ptrScanner", static_cast<const void*>(cal.m_ptrScanner), static_cast<const void*>(&m_s)},
        {"m_pScan", static_cast<const void*>(cal.m_pScan), static_cast<const void*>(nullptr)},
        {"m_pfnStepText", reinterpret_cast<const void*>(cal.m_pfnStepText), static_cast<const void*>(nullptr)},
        {"m_pProfileHigh", static_cast<const void*>(cal.m_pProfileHigh), static_cast<const void*>(nullptr)},
        {"m_pBlackAreaBuffer_GRAY", static_cast<const void*>(cal.m_pBlackAreaBuffer_GRAY),
         static_cast<const void*>(nullptr)},
        {"m_szOutputFolder", std::string(cal.m_szOutputFolder), dataFolder},
        {"m_szErrorText", std::string(cal.m_szErrorText), std::string()},
        {"m_szFlashLabel", std::string(cal.m_szFlashLabel), std::string()},
        {"m_dLimitWhitePatchLeft[0]", cal.m_dLimitWhitePatchLeft[0], 50.0},
        {"m_dLimitWhitePatchLeft[1]", cal.m_dLimitWhitePatchLeft[1], 255.0},
        {"m_dLimitWhitePatchRight[0]", cal.m_dLimitWhitePatchRight[0], 50.0},
        {"m_dLimitWhitePatchRight[1]", cal.m_dLimitWhitePatchRight[1], 255.0},
        {"m_dLimitBlackPatchRight[0]", cal.m_dLimitBlackPatchRight[0], 0.0},
        {"m_dLimitBlackPatchRight[1]", cal.m_dLimitBlackPatchRight[1], 255.0},
        {"m_dWhiteRefRgb[0]", cal.m_dWhiteRefRgb[0], 219.0},
        {"m_dWhiteRefRgb[1]", cal.m_dWhiteRefRgb[1], 218.0},
        {"m_dWhiteRefRgb[2]", cal.m_dWhiteRefRgb[2], 208.0},
        {"m_dWhiteRefGray", cal.m_dWhiteRefGray, 218.0},
        {"m_dBlackRefRgb[0]", cal.m_dBlackRefRgb[0], 8.0},
        {"m_dBlackRefGray", cal.m_dBlackRefGray, 8.0},
        {"m_dWhiteRefRgbBarCode[2]", cal.m_dWhiteRefRgbBarCode[2], 208.0},
        {"m_dBlackRefRgbBarCode[1]", cal.m_dBlackRefRgbBarCode[1], 8.0},
        {"m_dWhiteRefRgbDefault[0]", cal.m_dWhiteRefRgbDefault[0], 219.0},
        {"m_dBlackRefRgbDefault[2]", cal.m_dBlackRefRgbDefault[2], 8.0},
        {"m_iErrorNo", int64_t{cal.m_iErrorNo}, int64_t{0}},
        {"m_iSheetType", int64_t{cal.m_iSheetType}, int64_t{0}},
        {"m_bUseMarkings", cal.m_bUseMarkings, false},
        {"m_bSaveSheetPictures", cal.m_bSaveSheetPictures, true},
        {"m_bPartialCalibration", cal.m_bPartialCalibration, false},
        {"m_bSaveErrorFiles", cal.m_bSaveErrorFiles, false},
        {"m_bAbort", cal.m_bAbort.load(), false},
        {"m_bCalibrationFailed", cal.m_bCalibrationFailed, false},
        {"m_bUseReducedIntensityCheck", cal.m_bUseReducedIntensityCheck, true},
        {"m_bUseReducedIntensityCheck_SaveDontFail", cal.m_bUseReducedIntensityCheck_SaveDontFail, true},
        {"m_bMedian_Use", cal.m_bMedian_Use, false},
        {"m_bCISLightLevel_StdDev_Use", cal.m_bCISLightLevel_StdDev_Use, true},
        {"m_bUseNativeColor", cal.m_bUseNativeColor, true},
        {"m_bShortSheetScan", cal.m_bShortSheetScan, false},
        {"m_bUseOffsetOffset", cal.m_bUseOffsetOffset, true},
        {"m_bIterativeCalibration", cal.m_bIterativeCalibration, true},
        {"m_bSheetIdentified", cal.m_bSheetIdentified, false},
        {"m_iDpiModeIndex", int64_t{cal.m_iDpiModeIndex}, int64_t{0}},
        {"m_iMedian_Limit", int64_t{cal.m_iMedian_Limit}, int64_t{5}},
        {"m_iMedian_Width", int64_t{cal.m_iMedian_Width}, int64_t{51}},
        {"m_iCISLightLevel_StdDevLimit_Count", int64_t{cal.m_iCISLightLevel_StdDevLimit_Count}, int64_t{100}},
        {"m_iDustDistance", int64_t{cal.m_iDustDistance}, int64_t{6}},
        {"m_dDustLimit", cal.m_dDustLimit, 0.5},
        {"m_dReducedIntensityCheck_Limit", cal.m_dReducedIntensityCheck_Limit, 6.0},
        {"m_dCISLightLevel_StdDevLimit", cal.m_dCISLightLevel_StdDevLimit, 0.2},
        {"m_dA2FirstLineOffset_inch", cal.m_dA2FirstLineOffset_inch, -1001.0},
        {"m_dKPlateBlackMaxVal", cal.m_dKPlateBlackMaxVal, 50.0},
        {"m_dBlackAreaStart", cal.m_dBlackAreaStart, 0.0},
        {"m_bLensCorrectionMode", cal.m_bLensCorrectionMode, false},
        {"m_iScanMode", int64_t{cal.m_iScanMode}, int64_t{0}},
        {"step 1", cal.m_sStepSaveValuesToFlash, std::string("Save Values to FLASH")},
        {"step 2", cal.m_sStepScanBlackWhiteArea, std::string("Scan Black White Area")},
        {"step 3", cal.m_sStepGainOffset, std::string("Gain/Offset")},
        {"step 4", cal.m_sStepBWReceived, std::string("BW Received")},
        {"step 5", cal.m_sStepScanLine, std::string("ScanLine")},
        {"step 6", cal.m_sStepStoreLightProfiles, std::string("Store Light Profiles")},
        {"step 7", cal.m_sStepRestoreColorMatrix, std::string("Restore Color Matrix")},
        {"step 8", cal.m_sStepDone, std::string("Done")},
        {"step 9", cal.m_sStepReadProfilesFromScanner, std::string("Read Profiles From Scanner")},
        {"m_bFamily11Calculation2Off", cal.m_bFamily11Calculation2Off, false},
        {"m_bSoftwareInternalCalibration", cal.m_bSoftwareInternalCalibration, true},
        {"m_bLowPassFiltration", cal.m_bLowPassFiltration, false},
        {"m_bUploadWithoutDisplacement", cal.m_bUploadWithoutDisplacement, false},
        {"m_bAreaScanBlackWhite", cal.m_bAreaScanBlackWhite, true},
        {"m_bSheetScanActive", cal.m_bSheetScanActive, false},
        {"m_iGrayPivot", int64_t{cal.m_iGrayPivot}, int64_t{0}},
        {"m_iBlackWhiteAreaPasses", int64_t{cal.m_iBlackWhiteAreaPasses}, int64_t{1}},
        {"m_iLowPassFiltrationWidth", int64_t{cal.m_iLowPassFiltrationWidth}, int64_t{1}},
        {"m_iCountLine_Black_RGB", int64_t{cal.m_iCountLine_Black_RGB}, int64_t{0}},
        {"m_iCountLine_BackGround_GRAY", int64_t{cal.m_iCountLine_BackGround_GRAY}, int64_t{0}},
        {"m_iSubCisCount", int64_t{cal.m_iSubCisCount}, int64_t{-1}},
        {"m_iScanLevel", int64_t{cal.m_iScanLevel}, int64_t{100}},
        {"m_iUploadProfileLength", int64_t{cal.m_iUploadProfileLength}, int64_t{0}},
        {"m_iAreaBufferLength", int64_t{cal.m_iAreaBufferLength}, int64_t{0}},
        {"m_iFirstCameraPixels", int64_t{cal.m_iFirstCameraPixels}, int64_t{0}},
        {"m_iLinePixels", int64_t{cal.m_iLinePixels}, int64_t{0}},
        {"m_dPictureStart_inch", cal.m_dPictureStart_inch, 0.0},
        {"m_sProfileName", cal.m_sProfileName, std::string()},
        {"m_sPicturePrefix", cal.m_sPicturePrefix, std::string()},
        {"m_iStepPictureCounter", int64_t{cal.m_iStepPictureCounter}, int64_t{0}},
        {"m_bWhiteProfile", cal.m_bWhiteProfile, false},
        {"m_bSaveDebugFiles", cal.m_bSaveDebugFiles, false},
        {"m_ColorMatrixBackup[53]", int64_t{cal.m_ColorMatrixBackup[53]}, int64_t{0}},
        {"m_PatchValues[2][287]", int64_t{cal.m_PatchValues[2][287]}, int64_t{0}},
        {"m_iCameraPixels[7]", int64_t{cal.m_iCameraPixels[7]}, int64_t{0}},
        {"m_bReducedIntensityFailedDpi[3][7]", int64_t{cal.m_bReducedIntensityFailedDpi[3][7]}, int64_t{0}},
        {"m_MarkingValue[3]", int64_t{cal.m_MarkingValue[3]}, int64_t{0}},
    };
    // EXPECT rather than ASSERT, so one run reports every default that differs.
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
    EXPECT_EQ(cal.m_Pic.m_Buffer, nullptr);
    EXPECT_TRUE(cal.m_SubCisPixels.empty());
    // The profile buffers are not allocated by the constructor; each kind starts without bytes.
    for (const ScannerLightProfiles& p : cal.m_ScannerProfiles)
        for (const auto& kind : p.Kind)
            EXPECT_TRUE(kind.empty());
}

// Any one of the three sources is enough: the failed flag, an error number other than zero, or the
// caller's own argument. Negative numbers count as errors as well, as the -11 row shows.
TEST_F(BasicCalTest, HasFailedCases)
{
    struct Case {
        bool failedFlag;
        int errorNo;
        bool argument;
        bool expected;
    };
    const Case cases[] = {
        {false, 0, false, false}, {false, 0, true, true},     {true, 0, false, true},
        {false, 0x9130, false, true}, {false, -11, false, true}, {true, 5, true, true},
    };
    for (const Case& c : cases) {
        // A new object for each row keeps the flag and number of the row before out of the result.
        Calibration cal(&m_s, 0);
        cal.m_bCalibrationFailed = c.failedFlag;
        cal.m_iErrorNo = c.errorNo;
        EXPECT_EQ(cal.HasFailed(c.argument), c.expected) << c.failedFlag << " " << c.errorNo << " " << c.argument;
    }
}

TEST_F(BasicCalTest, SetCalibrationFailedDumpsTheFirmwareTrace)
{
    Calibration cal(&m_s, 0);
    // Shows that the object starts without a failure, so the later true comes from the call.
    EXPECT_FALSE(cal.HasFailed(false));
    cal.SetCalibrationFailed();
    EXPECT_TRUE(cal.m_bCalibrationFailed);
    EXPECT_TRUE(cal.HasFailed(false));
    // Marking the failure reads the firmware trace from the scanner, exactly once for the call.
    EXPECT_EQ(TraceReads(), 1u);
}

// Abort passes the request on by setting a flag in each sub-object that exists, and marks the
// calibration itself as failed. The lens correction is present here on purpose, to show that its
// own flag stays unset.
TEST_F(BasicCalTest, AbortTellsThePresentSubObjectsButNotTheLensCorrection)
{
    Calibration cal(&m_s, 0);
    // The calibration owns these objects from here on and frees them in its destructor, so the
    // test must not delete them.
    cal.m_pScan = new CScan;
    cal.m_pCisGainOffsetCalibration = new CCisGainOffsetCalibration(&m_s);
    cal.m_pStartStopCalibration = new CCISStartStopCalibration;
    cal.m_pCisBinGainOffset = new CCisBinGainOffsetCalibration(&m_s);
    cal.m_pFirstLineCalibration = new CA2CalibrateFirstLine;
    ASSERT_TRUE(cal.EnsureLensCorrection());
    // Drops what creating the sub-objects may have sent, before the abort is watched.
    TakeCommands();
    cal.Abort();
    EXPECT_TRUE(cal.m_bAbort);
    EXPECT_TRUE(cal.m_pScan->m_bAbort);
    EXPECT_TRUE(cal.m_pCisGainOffsetCalibration->m_bCancelled);
    EXPECT_TRUE(cal.m_pStartStopCalibration->m_bCancelled);
    EXPECT_TRUE(cal.m_pCisBinGainOffset->m_bCancelled);
    EXPECT_TRUE(cal.m_pFirstLineCalibration->m_bAbort.load());
    EXPECT_FALSE(cal.m_pLensCorrection->IsAborted());
    EXPECT_TRUE(cal.m_bCalibrationFailed);
    // An abort counts as a failure, so it reads the trace as SetCalibrationFailed does, and still
    // only once.
    EXPECT_EQ(TraceReads(), 1u);
}

// All sub-object pointers are null here, so Abort has to check each one before it sets a flag. The
// failed state and the trace do not depend on any of them.
TEST_F(BasicCalTest, AbortWithoutSubObjectsStillFailsAndDumps)
{
    Calibration cal(&m_s, 0);
    cal.Abort();
    EXPECT_TRUE(cal.m_bAbort);
    EXPECT_TRUE(cal.HasFailed(false));
    EXPECT_EQ(TraceReads(), 1u);
}

// Each state from 0 to 12 is tried, so the neighbours 5, 7 and 9 are covered too. In the other
// states nothing goes to the scanner and the result is 0.
TEST_F(BasicCalTest, ScannerCalibrationStopIsSentOnlyInStates6And8)
{
    for (int state = 0; state <= 12; ++state) {
        SetState(state);
        // A send result other than zero tells the two cases apart: 0x2400 can only come from a
        // command that was sent, and 0 means there was none.
        m_scanner.sendResult = 0x2400;
        Calibration cal(&m_s, 0);
        // Removes the commands of the set-up, since the sends are counted below.
        TakeCommands();
        const int result = cal.AbortScannerCalibration();
        const auto sends = m_scanner.Of("send");
        const bool expected = state == 6 || state == 8;
        // This has to be an ASSERT: the lines below read sends[0], which must not happen on an
        // empty list.
        ASSERT_EQ(sends.size(), expected ? 1u : 0u) << state;
        if (expected) {
            EXPECT_EQ(sends[0].a, 253);
            EXPECT_EQ(sends[0].b, 33);
            // The stop command carries no data.
            EXPECT_EQ(sends[0].length, 0);
            EXPECT_EQ(result, 0x2400) << state;
        } else {
            EXPECT_EQ(result, 0) << state;
        }
    }
}

// A negative count is refused, while a count of 0 succeeds and still gives a pointer that is not
// null. Callers can therefore take null as the sign of failure.
TEST(BufferUtilitiesTest, AllocationCases)
{
    struct Case {
        int64_t n;
        bool ok;
    };
    const Case cases[] = {{-1, false}, {-1000000, false}, {0, true}, {1, true}, {1000, true}};
    for (const Case& c : cases) {
        // The pointer starts with a value that is neither null nor usable. A refused allocation
        // has to set it to null, or FreeBuffer below would be handed that value.
        int32_t* ints = reinterpret_cast<int32_t*>(0x1);
        EXPECT_EQ(Calibration::AllocFilledInts(&ints, c.n, -7), c.ok) << c.n;
        EXPECT_EQ(ints != nullptr, c.ok) << c.n;
        // Runs only for counts above zero, so nothing is read from a refused or empty buffer.
        for (int64_t i = 0; i < c.n; ++i)
            ASSERT_EQ(ints[i], -7);
        // Takes the pointer by reference and sets it to null. For the negative counts it is
        // already null, which FreeBuffer has to accept.
        Calibration::FreeBuffer(ints);
        EXPECT_EQ(ints, nullptr);

        double* doubles = reinterpret_cast<double*>(0x1);
        EXPECT_EQ(Calibration::AllocFilledDoubles(&doubles, c.n, 2.5), c.ok) << c.n;
        for (int64_t i = 0; i < c.n; ++i)
            ASSERT_EQ(doubles[i], 2.5);
        Calibration::FreeBuffer(doubles);

        double* plain = reinterpret_cast<double*>(0x1);
        // This variant takes no fill value, so the contents are not read here.
        EXPECT_EQ(Calibration::AllocDoubles(&plain, c.n), c.ok) << c.n;
        EXPECT_EQ(plain != nullptr, c.ok);
        Calibration::FreeBuffer(plain);
    }
    // Freeing a null pointer does nothing, also when no allocation came before it.
    double* none = nullptr;
    Calibration::FreeBuffer(none);
    EXPECT_EQ(none, nullptr);
}

// The width is stored in units of 1/1200 inch: 43200 gives 36 inches, 43800 gives 36.5, and 1
// gives 1/1200. The flag is the top bit of its 32-bit value, so 0x7FFFFFFF, with all the other
// bits set, is still false.
TEST_F(BasicCalTest, ScannerWidthAndPageC6Byte84Bit31)
{
    struct Case {
        uint32_t width;
        double inches;
        uint32_t c6;
        bool flag;
    };
    const Case cases[] = {
        {36 * 1200, 36.0, 0, false},
        {36 * 1200 + 600, 36.5, 0x80000000u, true},
        {1, 1 / 1200.0, 0x7FFFFFFFu, false},
        {0, 0.0, 0xFFFFFFFFu, true},
    };
    for (const Case& c : cases) {
        SetBE32(0xC1, 28, c.width);
        SetBE32(0xC6, 84, c.c6);
        // The edited pages are read again only after the stored ones are cleared, so this comes
        // after both writes and before the object is built.
        m_s.ClearInquiryPages();
        Calibration cal(&m_s, 0);
        EXPECT_DOUBLE_EQ(cal.GetScannerWidthInch(), c.inches) << c.width;
        EXPECT_EQ(cal.GetInquiryC6Byte84Bit31(), c.flag) << std::hex << c.c6;
    }
}

// The callback is a plain function pointer without a place for user data, so the texts are
// collected in a global.
std::vector<std::string> g_stepTexts;
void RecordStep(const char* text) { g_stepTexts.push_back(text); }

// A text shown before a callback is set is dropped. Passing null later does not remove the
// callback, so Done still arrives after Gain/Offset.
TEST_F(BasicCalTest, StepTextCallbackKeepsANonNullCallback)
{
    // The global outlives the test, so a repeated run would otherwise start with the old texts.
    g_stepTexts.clear();
    Calibration cal(&m_s, 0);
    cal.ShowStepText("before");
    cal.SetStepTextCallback(&RecordStep);
    cal.ShowStepText(cal.m_sStepGainOffset);
    cal.SetStepTextCallback(nullptr);
    cal.ShowStepText(cal.m_sStepDone);
    EXPECT_EQ(g_stepTexts, (std::vector<std::string>{"Gain/Offset", "Done"}));
}

TEST_F(BasicCalTest, ReleasingTheGainOffsetCalibrationNullsIt)
{
    Calibration cal(&m_s, 0);
    cal.m_pCisGainOffsetCalibration = new CCisGainOffsetCalibration(&m_s);
    cal.ReleaseCisGainOffsetCalibration();
    EXPECT_EQ(cal.m_pCisGainOffsetCalibration, nullptr);
    // A second release finds the null pointer and must do nothing; without the nulling it would
    // free the object twice.
    cal.ReleaseCisGainOffsetCalibration();
}

// Fills every owned pointer and the line buffers at once, so that the destructor has to free each
// kind. The test has no check after the delete.
TEST_F(BasicCalTest, DestroyedWithEverySubObjectFreesThem)
{
    // The sanitizer build reports what is left behind.
    auto* cal = new Calibration(&m_s, 0);
    cal->m_pScan = new CScan;
    cal->m_pCisGainOffsetCalibration = new CCisGainOffsetCalibration(&m_s);
    cal->m_pStartStopCalibration = new CCISStartStopCalibration;
    cal->m_pCisBinGainOffset = new CCisBinGainOffsetCalibration(&m_s);
    cal->m_pFirstLineCalibration = new CA2CalibrateFirstLine;
    ASSERT_TRUE(cal->EnsureLensCorrection());
    ASSERT_EQ(cal->SetUpBuffers(3), 0);
    delete cal;
}

// The mode flag is copied into the lens correction when that is created. Later calls of
// EnsureLensCorrection return true and leave the existing object as it is; a new flag takes effect
// only after ReleaseLensCorrection.
TEST_F(BasicCalTest, LensCorrectionIsMadeOnceWithScannerAndModeFlag)
{
    for (bool mode : {false, true}) {
        Calibration cal(&m_s, 0);
        cal.m_bLensCorrectionMode = mode;
        ASSERT_TRUE(cal.EnsureLensCorrection());
        // Kept to show that the second call gives the same object and does not replace it.
        CLensCorrection* made = cal.m_pLensCorrection;
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->m_ptrScanner, &m_s);
        EXPECT_EQ(made->m_bDebugPictures, mode);
        // Each camera's correction factors are already filled when the object has been made.
        for (const CLensCameraData& camera : made->m_Camera)
            EXPECT_EQ(camera.ptr_iCorrectionFactor[0], 100000);
        // Changed after the creation on purpose: the object must keep the old mode.
        cal.m_bLensCorrectionMode = !mode;
        ASSERT_TRUE(cal.EnsureLensCorrection());
        EXPECT_EQ(cal.m_pLensCorrection, made);
        EXPECT_EQ(made->m_bDebugPictures, mode);
        cal.ReleaseLensCorrection();
        EXPECT_EQ(cal.m_pLensCorrection, nullptr);
        // Releasing twice is allowed, since the first call left the pointer null.
        cal.ReleaseLensCorrection();
    }
}

}  // namespace
}  // namespace basiccaltest
