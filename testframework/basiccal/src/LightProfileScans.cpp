// The black and white area scan of the calibration sheet (the direct colour
// and gray passes over a running area scan, or one of the two picture-based
// methods), the light profile strip scan and the two methods themselves.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LightProfileCommon.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "errors/ErrorTextClient.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

using lightprofile::Error;
using lightprofile::LogF;

namespace {

// Passed through Error() before it is returned, so callers see the converted value and not 120
// itself.
constexpr int kUserCancelled = 120;
constexpr int kMissingProfiles = lightprofile::kMissingProfiles;
constexpr int kPaperScanning = QLN_PS_SCANNING;
constexpr int kPaperWaitSeconds = 90;
// Used both after StopScan() and as a plain delay before a scan on scanners without calculation
// support.
constexpr uint32_t kStopWaitMs = 5000;
constexpr uint32_t kLoadSettleMs = 1000;
const char* const kSourceName = "PCAidedBasicCalibration";

bool HasCalculations(CScanner& scanner) { return (scanner.InquiryPages().GetUInt8(PageC1, 124, 0) & 0x01) != 0; }

bool NoGrayChannel(CScanner& scanner) { return scanner.InquiryPages().GetUInt8(PageC1, 8, 0) == 2; }

// The result names the call that asked for the list, so several calls within one method can be
// told apart. Text beyond 255 characters is cut off by snprintf.
std::string Context(const char* operation, int line)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s (%s line %d)", operation, kSourceName, line);
    return text;
}

// The scanner's default calculation list with calculation 2 (and, when
// asked, calculation 7) set, calculation 2 kept off on family 11 when the
// calibration says so; enabled with the caller's context.
int EnableCalculationList(CPCAidedBasicCalibration& cal, bool on, bool alsoEntry7, const std::string& context)
{
    // The scanner fills the list with its defaults first, and entries not set below go back to it
    // as they came.
    CScanner& scanner = *cal.m_ptrScanner;
    AddList list;
    scanner.InitCalculations(&list);
    list.entry[AddList::eLGO] = on;
    // This comes after the general setting and wins over it: with on = true, family 11 and the
    // member set, calculation 2 still ends up off.
    if (scanner.IsFamily11() && cal.m_bFamily11Calculation2Off)
        list.entry[AddList::eLGO] = false;
    // Without alsoEntry7 the entry keeps the scanner's default; it is not switched off.
    if (alsoEntry7)
        list.entry[AddList::eBCO] = on;
    return scanner.EnableCalculations(&list, context);
}

// Load the sheet: load, settle, wait until it is ready.
int LoadPaper(CScanner& scanner)
{
    // A stop reported by PaperWaitStop() takes precedence over the plain load code, and the settle
    // time is spent only after a load that returned 0.
    int code = scanner.LoadPaperAndWait();
    if (const int stop = scanner.PaperWaitStop(code); stop != 0)
        return stop;
    if (code != 0)
        return code;
    plat::SleepMs(kLoadSettleMs);
    code = scanner.Q8_PaperReady(kPaperWaitSeconds, false);
    if (const int stop = scanner.PaperWaitStop(code); stop != 0)
        return stop;
    return code;
}

// The paper steps before an area or strip scan: on types 3, 8, 9 and on
// scanners without calculation support a running scan is stopped first.
int PreparePaper(CPCAidedBasicCalibration& cal)
{
    CScanner& scanner = *cal.m_ptrScanner;
    // Scanners with calculation support outside types 3, 8 and 9 leave here with the paper
    // untouched. The others go on to the status check.
    if (!scanner.IsType3Or8Or9() && HasCalculations(scanner))
        return 0;
    // A running scan is stopped, given five seconds and followed by a fresh load. When none is
    // running, the sheet is loaded again only if the C6 bit asks for it; otherwise it stays where
    // it is.
    if (scanner.GetPaperStatus() == kPaperScanning) {
        scanner.StopScan();
        plat::SleepMs(kStopWaitMs);
        return LoadPaper(scanner);
    }
    if (cal.GetInquiryC6Byte84Bit31())
        return LoadPaper(scanner);
    return 0;
}

// Writes the code twice, as decimal and as hex: 120 appears as "= 120" and as "= 0x78".
void LogErrorNo(const char* text, int code)
{
    LogF("%s = %d", text, code);
    LogF("%s = 0x%X", text, static_cast<unsigned>(code));
}

// Adds every complete line of the picture to the sums (element i of each
// line to element i) and returns the line count.
int32_t AddPictureToSums(const CPicture& pic, int32_t* sums, int64_t elements)
{
    // Counts elements, not pixels: a colour picture 100 pixels wide has 300 elements per line. A
    // negative width becomes 0 and leads to the early return, which also keeps the division below
    // from dividing by zero.
    const int64_t lineLength = static_cast<int64_t>(std::max(pic.m_iWidth, 0)) * (pic.IsRGB() ? 3 : 1);
    if (!pic.m_Buffer || lineLength <= 0)
        return 0;
    // Takes the smaller of received and expected bytes, so a scan that ended early contributes
    // only what arrived. The clamp to INT32_MAX also lets the line count fit the int32_t result.
    const int64_t bytes = std::clamp<int64_t>(std::min(pic.m_iReceived, pic.m_iLength), 0, INT32_MAX);
    // Integer division drops an unfinished last line: 1000 bytes at 300 per line give 3 lines, and
    // the remaining 100 bytes are left out of sums and count alike.
    const int64_t lines = bytes / lineLength;
    AddLinesToSums(sums, elements, pic.m_Buffer, lines, lineLength);
    return static_cast<int32_t>(lines);
}

// Does nothing for a null buffer or a length of 0, so callers need not check whether a buffer has
// been allocated.
void ClearSums(int32_t* sums, int64_t elements)
{
    if (sums && elements > 0)
        std::fill(sums, sums + elements, 0);
}

// All three conditions must hold. A true result makes the callers set m_bFixedFeedResolution
// before they scan.
bool SpecialFeedWanted(CScanner& scanner)
{
    return scanner.IsType7Or8() && scanner.GetDpiModeCount() > 1 &&
           scanner.InquiryPages().GetInt32(PageC2, 28, 0) >= 1200;
}

}  // namespace

int CPCAidedBasicCalibration::ScanBlackWhiteArea()
{
    // A call from outside starts with a fresh allowance of one retry. A call made by
    // RetryWithoutWhiteLines() arrives with m_bInWhiteLineRetry set and must keep the flag, or the
    // two methods would call each other without end.
    if (!m_bInWhiteLineRetry)
        m_bWhiteLineRetried = false;
    // One pass needs no merging and leaves its sums in the buffers as they are. With more passes,
    // the largest white value per element is collected in the vectors below and written back after
    // the loop.
    if (m_iBlackWhiteAreaPasses <= 1)
        return ScanBlackWhiteArea_Impl();
    if (!m_ptrScanner)
        return Error(kMissingProfiles);
    CScanner& scanner = *m_ptrScanner;
    std::vector<int32_t> colourMax;
    std::vector<int32_t> grayMax;
    int32_t colourLines = 0;
    int32_t grayLines = 0;
    bool colourKept = false;
    bool grayKept = false;
    int result = 0;
    // Scales a later pass to the first pass's line count and keeps the larger.
    auto keep = [](std::vector<int32_t>& kept, bool& have, int32_t& firstLines, const int32_t* sums, int64_t n,
                   int32_t lines) {
        // Without a buffer nothing is kept, have stays false, and the copy after the loop is
        // skipped for that channel.
        if (!sums || n <= 0)
            return;
        // The first pass is stored unscaled and fixes the line count that later passes are scaled
        // to.
        if (!have) {
            kept.assign(sums, sums + n);
            firstLines = lines;
            have = true;
            return;
        }
        // A pass without lines cannot be scaled, since its count is the divisor below.
        if (lines <= 0)
            return;
        for (int64_t i = 0; i < n; ++i) {
            // With 200 lines in the first pass and 250 in this one, a sum of 50000 becomes 40000.5
            // and is cut to 40000; it replaces a kept 39000 but not a kept 41000. The 0.5 rounds
            // non-negative sums, and working in double keeps the product from overflowing 32 bits.
            const double scaled = static_cast<double>(sums[i]) * firstLines / lines + 0.5;
            // The limits are applied before the cast because converting an out-of-range double to
            // int32_t is undefined.
            const int32_t v = static_cast<int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
            kept[static_cast<size_t>(i)] = std::max(kept[static_cast<size_t>(i)], v);
        }
    };
    for (int pass = 0; pass < m_iBlackWhiteAreaPasses; ++pass) {
        scanner.WriteTextToLog(("ScanBlackWhiteArea_" + std::to_string(pass)).c_str());
        result = ScanBlackWhiteArea_Impl();
        // Leaves the loop only. The maxima of the passes completed before are still copied back
        // below, and the error is returned with them.
        if (result != 0)
            break;
        // The buffers may have been set up by the pass itself.
        const int64_t nColour = 3 * static_cast<int64_t>(std::max(m_iAreaBufferLength, 0));
        const int64_t nGray = std::max(m_iAreaBufferLength, 0);
        // keep() indexes the vectors with the current length, so a buffer that changed size
        // between passes must end the loop before the merge.
        if ((colourKept && nColour != static_cast<int64_t>(colourMax.size())) ||
            (grayKept && nGray != static_cast<int64_t>(grayMax.size()))) {
            Log_Msg("ERROR: CPCAidedBasicCalibration::ScanBlackWhiteArea buffer length changed between passes");
            result = Error(kMissingProfiles);
            break;
        }
        // Only the white sums are merged. The black buffers are not touched here and hold what the
        // last pass left in them.
        keep(colourMax, colourKept, colourLines, m_pWhiteAreaBuffer_RGB, nColour, m_iCountLine_White_RGB);
        keep(grayMax, grayKept, grayLines, m_pWhiteAreaBuffer_GRAY, nGray, m_iCountLine_White_GRAY);
        // The sheet is taken out and loaded again after each successful pass, the last one
        // included. Each step runs only if the one before returned 0, and PaperWaitStop() then
        // sees whichever code came last.
        result = scanner.UnloadPaperAndWait(0);
        if (result == 0)
            result = scanner.PaperAtEnd(kPaperWaitSeconds);
        if (result == 0)
            result = scanner.LoadPaperAndWait();
        if (result == 0)
            result = scanner.Q8_PaperReady(kPaperWaitSeconds, false);
        if (const int stop = scanner.PaperWaitStop(result); stop != 0)
            result = stop;
        if (result != 0)
            break;
    }
    // The size is compared once more because a pass that failed may have changed the buffer. Sums
    // and line count are replaced together: the merged sums are scaled to the first pass's count
    // and would give a wrong average with any other.
    if (colourKept && m_pWhiteAreaBuffer_RGB &&
        static_cast<int64_t>(colourMax.size()) == 3 * static_cast<int64_t>(m_iAreaBufferLength)) {
        std::copy(colourMax.begin(), colourMax.end(), m_pWhiteAreaBuffer_RGB);
        m_iCountLine_White_RGB = colourLines;
    }
    if (grayKept && m_pWhiteAreaBuffer_GRAY && static_cast<int64_t>(grayMax.size()) == m_iAreaBufferLength) {
        std::copy(grayMax.begin(), grayMax.end(), m_pWhiteAreaBuffer_GRAY);
        m_iCountLine_White_GRAY = grayLines;
    }
    return result;
}

namespace {

// The automatic choice of the light profile method and its limits; false
// when the scanner keeps the direct scan.
bool ChooseLightProfileMethod(CScanner& scanner, qln::worker::CalibrateBasicParameters& p)
{
    // The braces below fill these fields in order, the method first and then six percentages.
    // Colour and gray share the first four and differ only in the two unfiltered limits.
    struct Choice {
        int method;
        double missing, colouredStripes, levelStripes, neighbour, unfilteredColour, unfilteredGray;
    };
    Choice c{};
    // This test comes before the family test, so family 18 matters only for a scanner that is not
    // Merrow or Zendra. The type then decides between method 2 with tight limits and method 1 with
    // wide ones.
    if (scanner.IsMerrowOrZendra())
        c = scanner.IsType7Or8() ? Choice{2, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1} : Choice{1, 20.0, 20.0, 20.0, 20.0, 20.0, 20.0};
    else if (scanner.GetScannerFamily() == 18)
        c = Choice{2, 1.3, 0.0, 0.0, 0.1, 1.3, 0.0};
    else
        return false;
    // The parameters are written only once a choice has been made; a false return leaves them as
    // they were.
    p.LightProfileMethod = c.method;
    p.LimitLightProfileBadWarningCount = 10000;
    p.LimitLightProfileScanMissingValue_color_percent = c.missing;
    p.LimitLightProfileScanMissingValue_gray_percent = c.missing;
    p.LimitLightProfileColorStribesRemoved_percent = c.colouredStripes;
    p.LimitLightProfileLevelStribesRemoved_color_percent = c.levelStripes;
    p.LimitLightProfileLevelStribesRemoved_gray_percent = c.levelStripes;
    p.LimitLightProfileCalcedFromNeighbor_color_percent = c.neighbour;
    p.LimitLightProfileCalcedFromNeighbor_gray_percent = c.neighbour;
    p.LimitLightProfileCalcedFromNeighborMaxWidth_inch = 0.01;
    p.LimitLightProfileSetToUnfiltered_color_percent = c.unfilteredColour;
    p.LimitLightProfileSetToUnfiltered_gray_percent = c.unfilteredGray;
    return true;
}

}  // namespace

int CPCAidedBasicCalibration::ScanBlackWhiteArea_Impl()
{
    static const char* const kMethod = "ScanBlackWhiteArea_Impl";
    ShowStepText(m_sStepScanBlackWhiteArea);
    if (!m_ptrScanner) {
        Log_Msg("ERROR: CPCAidedBasicCalibration::ScanBlackWhiteArea no scanner");
        return Error(kMissingProfiles);
    }
    CScanner& scanner = *m_ptrScanner;

    // A negative setting asks for the automatic choice. 1 and 2 select the picture-based methods,
    // and other values fall through to the direct scan below.
    int method = lightprofile::Settings(*this).LightProfileMethod;
    if (method < 0) {
        // Works on a copy because Settings() is read-only here. The limits are kept only if there
        // is a settings object to store them in; without one just the method number takes effect.
        qln::worker::CalibrateBasicParameters chosen = lightprofile::Settings(*this);
        if (ChooseLightProfileMethod(scanner, chosen)) {
            method = chosen.LightProfileMethod;
            if (m_ptrSettings)
                *m_ptrSettings = chosen;
        }
    }
    // Both methods replace the whole direct scan, including its cancel check, buffer set-up and
    // final flag handling, and their result is returned unchanged.
    if (method == 1)
        return ScanAndCalcLightProfilesMethod1();
    if (method == 2)
        return ScanAndCalcLightProfilesMethod2();

    // Cancellation is checked before the scanner is set up or paper moves. The request is recorded
    // both in the object and in CCancel.
    if (CCancel::IsCancelRequested()) {
        m_bAbort = true;
        CCancel::SetCancelled();
        Log_Msg("CCancel::IsCancelRequested() PCABC 1");
        m_iErrorNo = Error(kUserCancelled);
        return m_iErrorNo;
    }

    const bool software = HasCalculations(scanner);
    const bool c6Negative = GetInquiryC6Byte84Bit31();
    if (software) {
        const int code = EnableCalculationList(*this, true, false, Context(kMethod, __LINE__));
        if (code != 0)
            return code;
    }
    if (c6Negative) {
        const int code = scanner.WriteScanOption29(1);
        if (code != 0)
            return code;
    }
    if (SpecialFeedWanted(scanner))
        scanner.m_bFixedFeedResolution = true;

    const int resolution = scanner.GetResolution();
    const double width = GetScannerWidthInch();
    // True when the black values come from a separate strip scan, which then replaces the black
    // sums of the area scan.
    const bool strip = m_bBlackWithLightOff || m_SheetInfo.BlackPatch.m_bPresent;
    double top = resolution > 300 ? 8.75 : 8.0;
    double length = 8.0;
    if (strip && m_SheetInfo.WhitePatch.m_bPresent) {
        // Centres a two-inch window on the white patch: with its top at 4.0 and a height of 3.0
        // the centre is 5.5, so the scan runs from 4.5 to 6.5 inches.
        top = m_SheetInfo.WhitePatch.m_dTop + m_SheetInfo.WhitePatch.m_dHeight / 2.0 - 1.0;
        length = 2.0;
    }
    // The strip starts half an inch above the centre of the patch it reads.
    const CSheetArea& stripPatch = m_bBlackWithLightOff ? m_SheetInfo.WhitePatch : m_SheetInfo.BlackPatch;
    // The strip is one inch long, so a patch from 6.0 to 7.0 inches has its centre at 6.5 and is
    // read from 6.0 to 7.0. Without a patch position the fixed start is used.
    const double stripTop =
        stripPatch.m_bPresent ? stripPatch.m_dTop + stripPatch.m_dHeight / 2.0 - 0.5 : 8.17;

    // Scans the strip of the patch into a picture of its own.
    auto scanStrip = [&](CPicture& pic, int kind) {
        CScan scan;
        scan.m_ptrScanner = &scanner;
        scan.m_ptrPic = &pic;
        scan.m_bSkipModeSelection = true;
        int code = scan.Scan(0.0, stripTop, width, 1.0, resolution, kind, false, 255, 0, 25, kAreaWindowId, 1.0, 0, 0,
                             -1);
        scanner.GetRealError(code);
        return code;
    };
    // Writes the current setting to both rows, so it also clears flags left over from an earlier
    // lightless scan.
    auto lightFlags = [&] {
        scanner.m_bUse_CIS_LightOff = m_bBlackWithLightOff;
        scanner.m_bUse_CIS_LightOff_Row2 = m_bBlackWithLightOff;
    };

    if (scanner.IsColorScanner()) {
        int code = PreparePaper(*this);
        if (code != 0)
            return code;
        uint8_t status[21] = {};
        int received = 0;
        scanner.ReadStatus(status, received, 21);
        // Scanners without calculation support get a fixed wait and one more status query before
        // the scan is set up.
        if (!software) {
            plat::SleepMs(kStopWaitMs);
            scanner.GetPaperStatus();
        }
        Log_Msg("Pre SetUpScan");
        m_iScanMode = 1;
        code = SetUpScan(0.0, top, width, length, 3, resolution);
        Log_Msg("Post SetUpScan");
        if (code != 0) {
            scanner.GetRealError(code);
            LogErrorNo("ScanBlackWhiteArea()::SetUpScan() ErrorNo", code);
            m_iErrorNo = code;
            return code;
        }
        // Calculated after SetUpScan(), which may have set up the buffers and their length. Colour
        // uses three elements per column.
        const int64_t nColour = 3 * static_cast<int64_t>(std::max(m_iAreaBufferLength, 0));
        // Sums and line counts are reset together, because a count only means something for the
        // sums it was collected with.
        ClearSums(m_pBlackAreaBuffer_RGB, nColour);
        ClearSums(m_pWhiteAreaBuffer_RGB, nColour);
        m_iCountLine_Black_RGB = 0;
        m_iCountLine_White_RGB = 0;

        m_iScanMode = 1;
        Log_Msg("Pre Read_BW_Area");
        code = Read_BW_Area();
        Log_Msg("Post Read_BW_Area");
        if (code != 0) {
            LogErrorNo("ScanBlackWhiteArea()::Read_BW_Area() ErrorNo", code);
            m_iErrorNo = code;
            return code;
        }
        if (c6Negative) {
            code = ReadAndCheckPatchValues();
            if (code != 0)
                return code;
        }
        if (strip && !m_bAbort) {
            lightFlags();
            if (software) {
                // Calculation 2 is switched off while the strip is read without light and back on
                // after the scan, so the gray pass does not inherit the strip's setting.
                EnableCalculationList(*this, !m_bBlackWithLightOff, false, Context(kMethod, __LINE__));
                if (c6Negative) {
                    scanner.WriteScanOption29(1);
                    if (const int stop = scanner.PaperWaitStop(LoadPaper(scanner)); stop != 0)
                        return m_iErrorNo = stop;
                }
            }
            if (software) {
                code = scanner.SetEnableGrayToneMatchValues(false);
                if (code != 0)
                    return code;
            }
            CPicture pic;
            code = scanStrip(pic, 3);
            if (code != 0) {
                LogErrorNo("ScanBlackWhiteArea()::Scan.Scan() ErrorNo", code);
                m_iErrorNo = code;
                return code;
            }
            if (c6Negative) {
                code = ReadAndCheckPatchValues();
                if (code != 0)
                    return code;
            }
            if (software)
                EnableCalculationList(*this, true, false, Context(kMethod, __LINE__));
            if (c6Negative) {
                code = WritePatchValues();
                if (code != 0)
                    return code;
            }
            // Discards the black sums of the area scan; from here on the buffer and its count
            // describe the strip alone.
            ClearSums(m_pBlackAreaBuffer_RGB, nColour);
            if (m_bLensCorrectionMode)
                SaveStepPicture(pic, "blackwhite2");
            pic.CalcHeight();
            m_iCountLine_Black_RGB = AddPictureToSums(pic, m_pBlackAreaBuffer_RGB, nColour);
        }
        m_iScanMode = 0;
        // An abort returns 0, so a caller has to look at m_bAbort to tell it from a finished scan.
        if (m_bAbort) {
            AbortScannerCalibration();
            return 0;
        }
        // The retry runs the complete area scan again, gray included, before this call goes on to
        // its own gray pass.
        if (m_iCountLine_White_RGB == 0)
            RetryWithoutWhiteLines("WARNING:: m_iCountLine_White_RGB == 0");
    }

    // Holds the gray result until the end, so that abort handling and the reset of the scan mode
    // still run after a failed read.
    int pending = 0;
    const bool grayPass = !NoGrayChannel(scanner);
    if (grayPass) {
        // On types 3, 8 and 9 a scan may still be running after the colour pass; it is stopped and
        // the sheet reloaded before the gray one is set up.
        if (scanner.IsType3Or8Or9() && scanner.GetPaperStatus() == kPaperScanning) {
            scanner.StopScan();
            plat::SleepMs(kStopWaitMs);
            if (const int stop = scanner.PaperWaitStop(LoadPaper(scanner)); stop != 0)
                return m_iErrorNo = stop;
        }
        if (software)
            EnableCalculationList(*this, !m_bBlackWithLightOff, false, Context(kMethod, __LINE__));
        Log_Msg("Pre SetUpScan Gray");
        m_iScanMode = 1;
        int code = SetUpScan(0.0, top, width, length, 2, resolution);
        Log_Msg("Post SetUpScan Gray");
        if (code != 0)
            return code;
        // Gray has one element per column, a third of the colour length for the same buffer
        // length.
        const int64_t nGray = std::max(m_iAreaBufferLength, 0);
        ClearSums(m_pBlackAreaBuffer_GRAY, nGray);
        m_iCountLine_Black_GRAY = 0;
        ClearSums(m_pWhiteAreaBuffer_GRAY, nGray);
        m_iCountLine_White_GRAY = 0;
        m_iScanMode = 1;
        Log_Msg("Pre Read_BW_Area Gray");
        pending = Read_BW_Area();
        Log_Msg("Post Read_BW_Area Gray");
        m_iScanMode = 0;
        if (pending == 0 && strip && !m_bAbort) {
            lightFlags();
            if (software)
                EnableCalculationList(*this, !m_bBlackWithLightOff, false, Context(kMethod, __LINE__));
            if (software) {
                code = scanner.SetEnableGrayToneMatchValues(false);
                if (code != 0)
                    return code;
            }
            CPicture pic;
            code = scanStrip(pic, 2);
            // Restored before the scan code is examined, so a failed strip scan leaves calculation
            // 2 on as well.
            if (software)
                EnableCalculationList(*this, true, false, Context(kMethod, __LINE__));
            if (code != 0) {
                ReportErrorCode(static_cast<QlnResult>(code), scanner.GetHandle(), "Scan");
                // No return here: the black sums are still cleared and refilled from whatever the
                // picture holds, and the code is returned at the end.
                pending = code;
            }
            ClearSums(m_pBlackAreaBuffer_GRAY, nGray);
            pic.CalcHeight();
            m_iCountLine_Black_GRAY = AddPictureToSums(pic, m_pBlackAreaBuffer_GRAY, nGray);
        }
    }

    // Checked before pending, so an abort returns 0 even if the gray read reported an error.
    if (m_bAbort) {
        AbortScannerCalibration();
        return 0;
    }
    m_iScanMode = 0;
    if (pending == 0) {
        if (grayPass && m_iCountLine_White_GRAY == 0)
            RetryWithoutWhiteLines("WARNING:: m_iCountLine_White_GRAY == 0");
        if (scanner.IsType7Or8())
            scanner.m_bFixedFeedResolution = false;
    }
    return pending;
}

void CPCAidedBasicCalibration::RetryWithoutWhiteLines(const char* warning)
{
    Log_Msg(warning);
    // Clears the failure state and its text so that the repeated scan is judged on its own result.
    m_bCalibrationFailed = false;
    m_szErrorText[0] = '\0';
    Log_Msg("Reset: m_bCalibrationFailed = false");
    m_bSaveDebugFiles = true;
    // A scanner that never delivers white lines is scanned again once; the
    // counts stay 0 then and the light profiles refuse the empty sums.
    if (m_bWhiteLineRetried) {
        Log_Msg("No white lines again: the area scan is not repeated");
        return;
    }
    // Both flags must be set before the call. The second keeps ScanBlackWhiteArea() from clearing
    // the first, so if the repeated scan again finds no white lines, it comes back here and stops
    // at the check above.
    m_bWhiteLineRetried = true;
    m_bInWhiteLineRetry = true;
    ScanBlackWhiteArea();
    m_bInWhiteLineRetry = false;
}

int CPCAidedBasicCalibration::ScanLightProfileArea(CPicture& picture, std::string name, bool isWhite, int colourMode,
                                                   double centreInch)
{
    static const char* const kMethod = "CPCAidedBasicCalibration::ScanLightProfileArea";
    Log_Msg_Txt("ScanLightProfileArea, ProfileName", name);
    Log_Msg_Int("ScanLightProfileArea, ProfileIsWhite", isWhite ? 1 : 0);
    if (!m_ptrScanner) {
        Log_Msg(std::string("ERROR: ") + kMethod + " no scanner");
        return Error(kMissingProfiles);
    }
    CScanner& scanner = *m_ptrScanner;
    scanner.WriteTextToLog(("ScanLightProfileArea_" + name).c_str());
    // The prefix, the profile name and the white flag are set before picture and scanner work
    // starts, so they describe the strip now in progress, for example "WhiteProfile 600 dpi".
    const int resolution = scanner.GetResolution();
    m_sPicturePrefix = name;
    m_sProfileName = name + " " + std::to_string(resolution) + " dpi";
    m_bWhiteProfile = isWhite;
    LogF("%s %d dpi", kMethod, resolution);

    const qln::worker::CalibrateBasicParameters& settings = lightprofile::Settings(*this);
    int result = 0;
    bool loaded = false;
    // A load path replaces the scanner access entirely: no paper moves and no calculations are
    // switched. Later steps treat the loaded picture like a scanned one.
    if (!settings.LoadPath.empty()) {
        char path[1024];
        // With the path /data, the name WhiteProfile, mode 3 and 600 dpi this gives
        // /data/WhiteProfileScan_RGB_600dpi.tif.
        std::snprintf(path, sizeof path, "%s/%s_%s_%ddpi.tif", settings.LoadPath.c_str(), (name + "Scan").c_str(),
                      colourMode == 3 ? "RGB" : "gray", resolution);
        // The callers reuse one picture for all strips. Freeing it first keeps the check below
        // from taking the previous strip for a successful load.
        picture.Free();
        picture.ReadTiff(path);
        if (!picture.m_Buffer || picture.m_iReceived <= 0) {
            Log_Msg("ScanLightProfileArea failed to load file: " + name + "Scan");
            return Error(kMissingProfiles);
        }
        loaded = true;
    } else {
        const bool software = HasCalculations(scanner);
        const bool c6Negative = GetInquiryC6Byte84Bit31();
        int code = PreparePaper(*this);
        if (code != 0)
            return code;
        if (!software) {
            plat::SleepMs(kStopWaitMs);
            scanner.GetPaperStatus();
        }
        if (software) {
            // Calculations 2 and 7 follow the light: off for a scan without it.
            EnableCalculationList(*this, !scanner.m_bUse_CIS_LightOff, true, Context(kMethod, __LINE__));
            code = scanner.SetEnableGrayToneMatchValues(false);
            if (code != 0)
                return code;
            if (c6Negative) {
                scanner.WriteScanOption29(1);
                if (const int stop = scanner.PaperWaitStop(LoadPaper(scanner)); stop != 0)
                    return m_iErrorNo = stop;
            }
        }
        CScan scan;
        scan.m_ptrScanner = &scanner;
        scan.m_ptrPic = &picture;
        scan.m_bSkipModeSelection = true;
        // The window starts one inch above the centre. For a centre at 5.5 it covers 4.5 to 6.5
        // inches up to 600 dpi; above that it is one inch long and ends at the centre, which
        // limits the picture size.
        const double length = resolution <= 600 ? 2.0 : 1.0;
        result = scan.Scan(0.0, centreInch - 1.0, GetScannerWidthInch(), length, resolution, colourMode, false, 255, 0,
                           25, kAreaWindowId, 1.0, 0, 0, -1);
        // A scan error does not return at once, because the calculation list has to be restored
        // first. The result is kept and blocks the patch value steps.
        if (result != 0) {
            scanner.GetRealError(result);
            Log_Msg_Hex("ScanLightProfileArea ErrorNo", result);
        } else if (c6Negative) {
            result = ReadAndCheckPatchValues();
            if (result != 0)
                Log_Msg_Hex("ScanLightProfileArea ReadAndCheckPatchValues() ErrorNo", result);
        }
        // Turns calculations 2 and 7 on again whether or not the scan succeeded, and before the
        // patch values are written.
        if (software)
            EnableCalculationList(*this, true, true, Context(kMethod, __LINE__));
        if (result == 0 && c6Negative) {
            result = WritePatchValues();
            if (result != 0)
                Log_Msg_Hex("ScanLightProfileArea WritePatchValues() ErrorNo", result);
        }
    }
    picture.CalcHeight();
    // The suffix shows where the picture came from: WhiteProfileScan for a scanned strip,
    // WhiteProfileLoad for one read from a file.
    if (settings.SaveLightProfileScans)
        SaveStepPicture(picture, (name + (loaded ? "Load" : "Scan")).c_str());
    LogF("%s done: 0x%X", kMethod, static_cast<unsigned>(result));
    TheLog().Flush();
    return result;
}

namespace {

// One strip of the method: its buffer (white or black, colour or gray) and
// the line count beside it.
struct StripTarget {
    // Both pointers refer to members of the calibration object, so the steps write their results
    // straight into it; nothing is owned here.
    int32_t* sums;
    int32_t* lines;
};

}  // namespace

int CPCAidedBasicCalibration::ScanAndCalcLightProfilesMethod1() { return ScanAndCalcLightProfiles(1); }

int CPCAidedBasicCalibration::ScanAndCalcLightProfilesMethod2() { return ScanAndCalcLightProfiles(2); }

// Shared by both methods. Method 1 adds the stripe removal and, for colour, a third strip without
// light that is combined with the lit black one. Method 2 leaves those out but may read the black
// strip itself without light.
int CPCAidedBasicCalibration::ScanAndCalcLightProfiles(int method)
{
    const std::string name = "ScanAndCalcLightProfilesMethod" + std::to_string(method);
    const std::string qualified = "CPCAidedBasicCalibration::" + name;
    if (!m_ptrScanner) {
        Log_Msg("ERROR: " + qualified + " no scanner");
        m_iErrorNo = Error(kMissingProfiles);
        return m_iErrorNo;
    }
    CScanner& scanner = *m_ptrScanner;
    scanner.WriteTextToLog(name.c_str());
    ShowStepText(m_sStepScanBlackWhiteArea);
    // Both centres below are derived from the patch positions, so neither strip can be placed if
    // one of them is missing.
    if (!m_SheetInfo.BlackPatch.m_bPresent || !m_SheetInfo.WhitePatch.m_bPresent) {
        Log_Msg("ERROR: " + qualified +
                (!m_SheetInfo.BlackPatch.m_bPresent ? " black patch position not set" : " white patch position not set"));
        m_iErrorNo = Error(kMissingProfiles);
        return m_iErrorNo;
    }
    if (CCancel::IsCancelRequested()) {
        m_bAbort = true;
        CCancel::SetCancelled();
        Log_Msg("CCancel::IsCancelRequested() PCABC 1");
        m_iErrorNo = Error(kUserCancelled);
        return m_iErrorNo;
    }
    if (SpecialFeedWanted(scanner))
        scanner.m_bFixedFeedResolution = true;
    // One call with mode 3 serves the colour and the gray chain; each chain checks its own buffers
    // before it scans.
    int code = SetUpBuffers(3);
    if (code != 0)
        return code;
    m_iStepPictureCounter = 0;

    const double whiteCentre = m_SheetInfo.WhitePatch.m_dTop + m_SheetInfo.WhitePatch.m_dHeight / 2.0;
    const double blackCentre = m_SheetInfo.BlackPatch.m_dTop + m_SheetInfo.BlackPatch.m_dHeight / 2.0;
    // Only method 1 can run unfiltered; method 2 ignores the setting.
    const bool filtered = method == 2 || !lightprofile::Settings(*this).DisableLightProfileScansFiltering;

    // The white and black chains of one colour mode; 0 or the first failure.
    auto chains = [&](int mode) -> int {
        const bool colour = mode == 3;
        StripTarget white{colour ? m_pWhiteAreaBuffer_RGB : m_pWhiteAreaBuffer_GRAY,
                          colour ? &m_iCountLine_White_RGB : &m_iCountLine_White_GRAY};
        StripTarget black{colour ? m_pBlackAreaBuffer_RGB : m_pBlackAreaBuffer_GRAY,
                          colour ? &m_iCountLine_Black_RGB : &m_iCountLine_Black_GRAY};
        if (!white.sums || !black.sums) {
            Log_Msg("ERROR: " + qualified + " area buffers missing");
            return Error(kMissingProfiles);
        }
        // The strips share m_Pic: the steps work on it one after another and the next scan
        // overwrites it. The sums therefore have to be taken before the following strip is read.
        int r = ScanLightProfileArea(m_Pic, "WhiteProfile", true, mode, whiteCentre);
        if (r != 0)
            return r;
        if (!filtered) {
            SumColumns(m_Pic, white.sums, white.lines);
        } else {
            // The || chains stop at the first failing step, and r then holds its code. The order
            // matters: the patch check sees the picture before bad pixels are simulated in it, and
            // scratches are removed before the profile is calculated from it.
            if ((r = CheckBlackPatches(m_Pic)) != 0 || (r = AddSimulatedBadPixels(m_Pic)) != 0)
                return r;
            // Colour under method 1 uses 10; gray, and method 2 throughout, use 5.
            const uint8_t scratchWidth = method == 1 && colour ? 10 : 5;
            if ((r = WhiteLightProfileScanRemoveScratches(m_Pic, scratchWidth)) != 0 ||
                (r = CalcLightProfile(true, m_Pic, white.sums, white.lines)) != 0)
                return r;
            if (method == 1) {
                if (colour && (r = LightProfileRemoveColoredStribes(m_Pic, white.sums, white.lines)) != 0)
                    return r;
                if ((r = LightProfileRemoveLevelStribes(m_Pic, white.sums, white.lines)) != 0)
                    return r;
            }
            if ((r = LightProfileAddMissingValues(m_Pic, white.sums, white.lines)) != 0)
                return r;
        }

        // Method 1 reads this strip with the light on in any case, as it takes its lightless strip
        // separately further down.
        const bool lightOff = method == 2 && m_bBlackWithLightOff;
        scanner.m_bUse_CIS_LightOff = lightOff;
        scanner.m_bUse_CIS_LightOff_Row2 = lightOff;
        if ((r = ScanLightProfileArea(m_Pic, "BlackProfile", false, mode, blackCentre)) != 0)
            return r;
        if (!filtered) {
            SumColumns(m_Pic, black.sums, black.lines);
            return 0;
        }
        if ((r = CheckBlackPatches(m_Pic)) != 0 || (r = AddSimulatedBadPixels(m_Pic)) != 0 ||
            (r = BlackLightProfileScanRemoveScratches(m_Pic)) != 0 ||
            (r = CalcLightProfile(false, m_Pic, black.sums, black.lines)) != 0)
            return r;
        if (method == 1) {
            if (colour) {
                if ((r = LightProfileRemoveColoredStribes(m_Pic, black.sums, black.lines)) != 0 ||
                    (r = LightProfileRemoveLevelStribes(m_Pic, black.sums, black.lines)) != 0)
                    return r;
                // By now the lit profile is in the black sums, so the picture may be overwritten
                // by the lightless strip. CalcCombinedLightProfile() then brings the two together
                // in the same buffer.
                scanner.m_bUse_CIS_LightOff = true;
                scanner.m_bUse_CIS_LightOff_Row2 = true;
                if ((r = ScanLightProfileArea(m_Pic, "BlackProfileWithoutLight", false, mode, blackCentre)) != 0 ||
                    (r = CalcCombinedLightProfile(m_Pic, black.sums, black.lines)) != 0)
                    return r;
            } else if ((r = LightProfileRemoveLevelStribes(m_Pic, black.sums, black.lines)) != 0) {
                return r;
            }
        }
        // The last step for both methods and both colour modes, run once the black sums hold their
        // corrected profile.
        return LightProfileAddMissingValues(m_Pic, black.sums, black.lines);
    };

    // Returns true when the calibration was aborted, after telling the scanner side; the caller
    // then ends with 0 and m_bAbort carries the reason.
    auto afterChains = [&]() {
        m_iScanMode = 0;
        if (!m_bAbort)
            return false;
        AbortScannerCalibration();
        return true;
    };

    if (scanner.IsColorScanner()) {
        if ((code = chains(3)) != 0)
            return code;
        if (filtered && afterChains())
            return 0;
    }
    if (!NoGrayChannel(scanner)) {
        if ((code = chains(2)) != 0)
            return code;
        if (afterChains())
            return 0;
    }
    if (scanner.IsType7Or8())
        scanner.m_bFixedFeedResolution = false;
    // Without a results object no warnings are counted. Reaching the limit already fails: at
    // 10000, 9999 warnings pass and 10000 do not.
    const int32_t warnings = m_ptrResults ? m_ptrResults->m_iBadWarningCount : 0;
    if (warnings >= lightprofile::Settings(*this).LimitLightProfileBadWarningCount) {
        LogF("%s: %d bad light profile warnings, limit %d", qualified.c_str(), warnings,
             lightprofile::Settings(*this).LimitLightProfileBadWarningCount);
        return Error(kMissingProfiles);
    }
    return 0;
}
