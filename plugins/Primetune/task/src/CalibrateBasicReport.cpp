// The detailed report of the basic calibration: per resolution the gains and
// offsets, light currents, camera ranges, levels after the analogue
// calibration and patch values, then the reduced intensity check, the
// first-line calibration, the level check, the settings of the run and per
// use mode the light profile statistics, each with its limit and verdict.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "calport/CGainOffset.h"
#include "cis/A2CalibrateFirstLine.h"
#include "environment/Ini.h"
#include "platform/clock.h"
#include "primetune/TaskCalibrateBasic.h"
#include "scanner/CScanner.h"

namespace {

// Both bounds come from the result record, whose arrays are indexed by use mode and camera below.
constexpr int kMaxCameras = CResults_BasicCalibration::kCameras;
constexpr int kUseModes = CResults_BasicCalibration::kUseModes;
constexpr int kFirstLineFamily = 11;
// The values of a light-profile counter line start in this column.
constexpr size_t kCounterColumn = 59;
// Bytes from one camera's record to the next. The colour record is longer than the three 16-bit
// values read from it; the panchromatic one is exactly those three.
constexpr int kLightCurrentBytes = 8;
constexpr int kPanchromaticBytes = 6;

// Padded to five characters so that keys of different channels have the same length. Index 3 is
// gray throughout this report.
const char* const kChannelNames[4] = {"Red__", "Green", "Blue_", "Gray_"};
const char* const kLightCurrentNames[3] = {"Red  ", "Green", "Blue "};
// The patch value keys use these letters, with M for the gray channel.
const char kChannelLetters[4] = {'R', 'G', 'B', 'M'};
const char* const kParityNames[2] = {"Odd_", "Even"};

// The attribute lets the compiler check the arguments against the format string, which a plain
// variadic function would not get.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return {};
    // vsnprintf returns the length the full text would have had, so a 600 character result must be
    // cut to the 511 characters that are really in the buffer.
    return std::string(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

// Default stream formatting: six significant digits, no trailing zeros.
std::string StreamText(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Lists the chosen cameras as letters: cameras 0 and 2 give "A, C", and no chosen camera gives an
// empty text. The callback is a plain function pointer, so a lambda passed here cannot capture and
// takes its data through context.
std::string Letters(int cameras, bool (*selected)(int, const void*), const void* context)
{
    std::string text;
    for (int c = 0; c < cameras; ++c) {
        if (!selected(c, context))
            continue;
        if (!text.empty())
            text += ", ";
        text += static_cast<char>('A' + c);
    }
    return text;
}

// Keeps camera loops within the fixed arrays: a negative count gives no cameras, a too large one
// gives kMaxCameras.
int Cameras(int32_t count) { return std::clamp(count, 0, kMaxCameras); }

// The high byte comes first: 0x01 0x2C gives 256 + 44 = 300.
int BigEndian16(const uint8_t* p) { return p[0] << 8 | p[1]; }

std::string Pad(const std::string& key)
{
    // A key of 40 characters gets 19 spaces. The comparison comes first because the unsigned
    // subtraction would wrap for a longer key.
    return std::string(key.size() >= kCounterColumn ? 0 : kCounterColumn - key.size(), ' ');
}

}  // namespace

// Without a result store the line is dropped silently, so the report writers can call this without
// checking.
void CTaskCalibrateBasic::Write(const std::string& key, const std::string& value)
{
    if (m_ptrResultStore != nullptr)
        m_ptrResultStore->WriteString(m_strSection, key, value);
}

void CTaskCalibrateBasic::WriteInt(const std::string& key, int32_t value)
{
    if (m_ptrResultStore != nullptr)
        m_ptrResultStore->WriteInt(m_strSection, key, value);
}

// The divisor must not be zero; SaveLightProfileResult leaves before this call when there are no
// pixels. A count of 30 with a divisor of 3000 gives 1.00%, which passes a limit of 1.0, since a
// share equal to the limit is accepted and still shown with '<'.
std::string CTaskCalibrateBasic::LightProfilePercentValue(const std::string& key, int32_t count, double divisor,
                                                          double limit)
{
    const float share = static_cast<float>(count * 100.0) / static_cast<float>(divisor);
    const bool pass = limit >= share;
    return Format("%s% 6d ~ %3.2f%% (%c %2.2f%%): %s", Pad(key).c_str(), count, static_cast<double>(share),
                  pass ? '<' : '>', limit, pass ? "OK" : "Failed");
}

// The count is only printed; the verdict rests on widthInch, which the caller has already worked
// out from the count. A width equal to the limit passes.
std::string CTaskCalibrateBasic::LightProfileWidthValue(const std::string& key, int32_t count, double widthInch,
                                                        double limit)
{
    const bool pass = limit >= widthInch;
    return Format("%s% 6d ~ %1.3f inch (%c %1.2f) : %s", Pad(key).c_str(), count, widthInch, pass ? '<' : '>',
                  limit, pass ? "OK" : "Failed");
}

// Writes the settings and references first, then selects each resolution on the scanner and reads
// its values back, and ends with the checks and light profile statistics, which come from the
// calibration and result objects. Those two objects may be null, and the parts that need them are
// then left out. The scanner is used without such a check and must be there.
void CTaskCalibrateBasic::SaveResultSpecial()
{
    // The clamped count drives the loops, while the CameraCount line below shows the count as it
    // was stored.
    const int n = Cameras(m_iCameraCount);
    const int modes = static_cast<int>(m_Resolutions.size());
    WriteInt("UseModeCount", modes);
    for (int j = 0; j < modes; ++j)
        Write(Format("UseMode%d    ", j), Format("%4d", m_Resolutions[static_cast<size_t>(j)]));
    WriteInt("CameraCount ", m_iCameraCount);
    Write("CameraFailed ",
          Letters(n, [](int c, const void*) { return CCamera::GetGlobalCameraFailed(c); }, nullptr));
    if (m_pCalibration != nullptr) {
        const CPCAidedBasicCalibration& cal = *m_pCalibration;
        // Colour and gray references sit in separate members; joining them gives the indices 0 to
        // 3 of the channel order red, green, blue, gray.
        const double white[4] = {cal.m_dWhiteRefRgb[0], cal.m_dWhiteRefRgb[1], cal.m_dWhiteRefRgb[2],
                                 cal.m_dWhiteRefGray};
        const double black[4] = {cal.m_dBlackRefRgb[0], cal.m_dBlackRefRgb[1], cal.m_dBlackRefRgb[2],
                                 cal.m_dBlackRefGray};
        for (int i = 0; i < 4; ++i)
            Write(Format("WhiteVal_%d ", i), Format("%3.1f", white[i]));
        for (int i = 0; i < 4; ++i)
            Write(Format("BlackVal_%d ", i), Format("%3.1f", black[i]));
    }
    Write("AnalogGainLimit", Format("%d, %d", m_Settings.AnalogGainLimitMin, m_Settings.AnalogGainLimitMax));

    plat::SleepMs(kReportWaitMs);

    // A resolution listed twice (a second set-up) reports its first use mode
    // again.
    auto useModeOf = [this](int j) {
        // With resolutions 300, 600, 300 the entry j = 2 yields use mode 0. The search cannot
        // miss, because the value looked for is itself in the list.
        const auto at = std::find(m_Resolutions.begin(), m_Resolutions.end(), m_Resolutions[static_cast<size_t>(j)]);
        return static_cast<int>(at - m_Resolutions.begin());
    };
    const bool noGray = NoGrayChannel();
    for (int j = 0; j < modes; ++j) {
        const int dpi = m_Resolutions[static_cast<size_t>(j)];
        const int mode = useModeOf(j);
        // The mode has to be selected before the writers below run: the scanner reads they make
        // take no resolution, yet their answers are filed under this one. A failure ends the whole
        // report, including the checks and light profile sections after the loop.
        if (Real(m_ptrScanner->WriteDpiMode(dpi)) != 0) {
            Log_Msg(Format("CTaskCalibrateBasic::SaveResultSpecial: DPI mode %d cannot be selected; the report ends",
                           dpi));
            return;
        }
        SaveGainOffsetResult(mode, false);
        SaveLightCurrentResult(dpi);
        if (!noGray) {
            // When the gains come from the internal calibration, the call above writes one shared
            // colour entry only, so gray needs this second call. Otherwise gray was already
            // covered there and the same keys are written again.
            SaveGainOffsetResult(mode, true);
            SavePanchromaticLightCurrentResult(dpi);
        }
        SaveCameraPixelRangeResult(dpi);
        // A list longer than kUseModes has no level block for its later entries, so those are
        // skipped.
        if (m_pResults != nullptr && mode < kUseModes)
            SaveMaxProfileLevelResult(dpi, m_pResults->m_Levels[mode]);
        // Patch values are found by the resolution stored in the result record, not by the
        // position in the task's list, so the two may be ordered differently.
        for (int k = 0; k < kUseModes && m_pResults != nullptr; ++k) {
            if (dpi == m_pResults->m_Resolution[k])
                SavePatchValueResult(k);
        }
    }

    if (m_Settings.UseReducedIntensityCheck && m_pCalibration != nullptr) {
        const CPCAidedBasicCalibration& cal = *m_pCalibration;
        Write("ReducedIntensityCheck             ", cal.m_bReducedIntensityCheckFailed ? "Failed" : "OK");
        Write("ReducedIntensityCheck_Limit       ", StreamText(m_Settings.ReducedIntensityCheck_Limit));
        Write("ReducedIntensityCheck_SaveDontFail", cal.m_bUseReducedIntensityCheck_SaveDontFail ? "TRUE" : "FALSE");
        constexpr int kIntensityModes = 4;
        // The limit is cut to a whole number, 4.7 becoming 4. The small addition keeps a value
        // such as 2.9999999999 from being cut to 2. The ReducedIntensityCheck_Limit line above
        // still shows the fraction.
        const int limit = static_cast<int>(m_Settings.ReducedIntensityCheck_Limit + 1e-9);
        for (int t = 0; t < modes; ++t) {
            const int mode = useModeOf(t);
            // The excess arrays are read for the first four use modes only; a later one gets no
            // line, and the loop goes on because a repeated resolution may map back to a low mode.
            if (mode >= kIntensityModes)
                continue;
            std::string value;
            // Each camera adds its excess and a mark, for example "  3(+)   7(-) ". The mark comes
            // from the flag kept by the calibration and is not worked out again from the printed
            // limit.
            for (int c = 0; c < n; ++c)
                value += Format("%3d(%s) ", cal.m_ReducedIntensityMaxExcess[mode][c],
                                cal.m_bReducedIntensityFailedDpi[mode][c] ? "-" : "+");
            value += Format("  (<=%d)", limit);
            Write(Format("MaxError_UseMode_%d ", m_Resolutions[static_cast<size_t>(t)]), value);
        }
    }

    // The null tests must stay in front, since the block reads the first-line object through the
    // calibration. The scanner family is asked only when that object exists.
    if (m_pCalibration != nullptr && m_pCalibration->m_pFirstLineCalibration != nullptr &&
        m_ptrScanner->GetScannerFamily() == kFirstLineFamily) {
        const CA2CalibrateFirstLine& line = *m_pCalibration->m_pFirstLineCalibration;
        const double v = line.m_dCalculatedOffset;
        const double t = line.GetOffsetLimit();
        // Both bounds are exclusive: with a limit of 2.00 an offset of -1.5 is OK, and one of
        // exactly 2.0 is Failed.
        Write("FirstScanLine", Format("%.4f\t(%.2f<x<%.2f) %s", v, -t, t, -t < v && v < t ? "OK" : "Failed"));
        Write("FirstScanLine_Slant",
              Format("%.4fPix\t(%.2f<x<%.2f) %s", line.m_dEdgeMax - line.m_dEdgeMin, 0.0, 10000.0, "OK"));
    }

    const bool levelCheck = m_Settings.CheckLightProfileLevelAfterAnalogCalibrationIsComplete;
    Write("CheckLightProfileLevelAfterAnalogCalibrationIsComplete", levelCheck ? "enabled" : "disabled");
    // The value -1 means that there is no check result. A missing result record is given the same
    // value, so both end in the NOT TESTED line, as does a check that is switched off.
    const int32_t failedBits = m_pResults != nullptr ? m_pResults->m_iLevelCheckFailedCameras : -1;
    if (levelCheck && failedBits != -1) {
        WriteInt("CheckLightProfileLevelNumberOfParts", m_Settings.CheckLightProfileLevelNumberOfParts);
        WriteInt("MinAllowedLightProfileLevelAfterAnalogCalibration",
                 m_Settings.MinAllowedLightProfileLevelAfterAnalogCalibration);
        WriteInt("MinAllowedLightProfileLevelAfterAnalogCalibrationAtEdges",
                 m_Settings.MinAllowedLightProfileLevelAfterAnalogCalibrationAtEdges);
        WriteInt("MaxAllowedLightProfileLevelAfterAnalogCalibration",
                 m_Settings.MaxAllowedLightProfileLevelAfterAnalogCalibration);
        // Bit c belongs to camera c. With three cameras, failedBits = 5 (binary 101) lists A and C
        // as failed and B as passed. The shift binds tighter than the mask, so no further brackets
        // are needed.
        auto bitSet = [](int c, const void* bits) { return (*static_cast<const int32_t*>(bits) >> c & 1) != 0; };
        auto bitClear = [](int c, const void* bits) { return (*static_cast<const int32_t*>(bits) >> c & 1) == 0; };
        const std::string failed = Letters(n, bitSet, &failedBits);
        const std::string passed = Letters(n, bitClear, &failedBits);
        // A group without cameras gets no line at all, so a reader of the report must accept that
        // either key is absent.
        if (!failed.empty())
            Write("LightProfileLevelAfterAnalogCalibration_Camera_FAILED", failed);
        if (!passed.empty())
            Write("LightProfileLevelAfterAnalogCalibration_Camera_OK", passed);
    } else {
        Write("LightProfileLevelAfterAnalogCalibration", "NOT TESTED");
    }
    WriteInt("LightProfileMethod", m_Settings.LightProfileMethod);
    WriteInt("DoLightProfileCalibrationOnly", m_Settings.DoLightProfileCalibrationOnly);
    WriteInt("DoAnalogCalibrationOnly", m_Settings.DoAnalogCalibrationOnly);
    WriteInt("DontLensCorrection", m_Settings.DontLensCorrection);
    WriteInt("DisableLightProfileScansFiltering", m_Settings.DisableLightProfileScansFiltering);
    if (!m_Settings.LoadPath.empty())
        Write("LoadPath", m_Settings.LoadPath);
    if (m_pResults != nullptr) {
        const int32_t count = m_pResults->m_iBadWarningCount;
        const int32_t limit = m_Settings.LimitLightProfileBadWarningCount;
        // A count equal to the limit passes, although the text then shows '<'.
        const bool pass = count <= limit;
        Write("LightProfileBadWarningCount",
              Format("%d (%c %d): %s", count, pass ? '<' : '>', limit, pass ? "OK" : "Failed"));
    }
    // This runs after the resolution loop because it needs no scanner reads. A repeated resolution
    // maps to its first use mode and writes the same keys again.
    for (int k = 0; k < modes; ++k)
        SaveLightProfileResult(useModeOf(k));
}

// Compares the gains and offsets now in the scanner with those saved for the use mode. The caller
// must have selected the matching resolution, because ReadGainOffset is not told which one is
// meant.
void CTaskCalibrateBasic::SaveGainOffsetResult(int useMode, bool grayOnly)
{
    const bool noGray = NoGrayChannel();
    if (noGray && grayOnly)
        return;
    // Guards the resolution lookup further down, which supplies the number in every key.
    if (useMode < 0 || static_cast<size_t>(useMode) >= m_Resolutions.size())
        return;
    const int n = Cameras(m_iCameraCount);
    CGainOffset current(n);
    if (Real(m_ptrScanner->ReadGainOffset(&current)) != 0) {
        Log_Msg("Error: CIS_GetGainOffset failed in SaveGainOffsetResult");
        return;
    }
    // Stays null when there is no result record, when the use mode lies beyond its slots, or when
    // nothing was saved for it. The reference then keeps the values it was constructed with.
    const CGainOffset* saved = nullptr;
    if (m_pResults != nullptr && useMode < kUseModes)
        saved = m_pResults->m_pSavedGainOffset[useMode];
    CGainOffset reference(n);
    if (saved != nullptr)
        reference.Copy(saved);

    const bool internal = GainsFromInternalCalibration();
    int firstChannel = 0;
    int lastChannel = noGray ? 2 : 3;
    // Gray only gives channels 3 to 3, internal gains give 0 to 0 as one entry for all colours,
    // and otherwise the range is 0 to 2 or 0 to 3. The gray case is tested first because it also
    // holds with internal gains.
    if (grayOnly)
        firstChannel = lastChannel = 3;
    else if (internal)
        lastChannel = 0;
    const bool cis = IsCis();
    // A CIS scanner has one value per channel here, so its keys carry no Odd_ or Even part.
    const int parities = cis ? 1 : 2;
    const int dpi = m_Resolutions[static_cast<size_t>(useMode)];

    for (int c = 0; c < n; ++c) {
        const int16_t* now = current.Data()[c].values;
        const int16_t* ref = reference.Data()[c].values;
        for (int ch = firstChannel; ch <= lastChannel; ++ch) {
            // With internal gains only channels 0 and 3 can occur, so anything but gray is named
            // "_Color".
            std::string channelPart = internal ? (ch == 3 ? "_Gray_" : "_Color") : std::string("_") + kChannelNames[ch];
            for (int p = 0; p < parities; ++p) {
                const std::string stem = Format("Resolution%d_Camera%d", dpi, c) + channelPart +
                                         (cis ? std::string() : std::string("_") + kParityNames[p]) + "_";
                // Each channel takes eight values, with the odd pair at 0 and 1 and the even pair
                // at 4 and 5. Blue (ch = 2) with even parity has its gain at 16 + 4 = 20 and its
                // offset at 21.
                const int gainAt = 8 * ch + (p == 0 ? 0 : 4);
                const int offsetAt = gainAt + 1;
                const int gain = now[gainAt];
                const int refGain = ref[gainAt];
                std::string gainText;
                // Only internal gains with a saved reference get a verdict. Other gains are shown
                // beside their reference without one, and internal gains without a reference are
                // marked as not calibrated.
                if (!internal) {
                    gainText = Format("%3d (%3d)", gain, refGain);
                } else if (saved != nullptr) {
                    const int limit = ch == 3 ? m_Settings.LimitGainMax_gray : m_Settings.LimitGainMax_color;
                    // The gain read from the scanner is judged, not the saved one; a gain equal to
                    // the limit passes.
                    const bool pass = gain <= limit;
                    gainText = Format("%3d /%3d (%c %d): %s", gain, refGain, pass ? '<' : '>', limit,
                                      pass ? "OK" : "failed");
                } else {
                    gainText = Format("%3d: not calibrated", gain);
                }
                Write(stem + "Gain  ", gainText);
                // Offsets are only shown beside their reference; no limit applies to them.
                Write(stem + "Offset", Format("%3d (%3d)", now[offsetAt], ref[offsetAt]));
            }
        }
    }
}

// Reports three currents per camera for the resolution now selected; the number passed in serves
// only to build the keys.
void CTaskCalibrateBasic::SaveLightCurrentResult(int resolution)
{
    // A scanner whose inquiry page does not set this flag gets no light current lines, and that is
    // not logged as an error.
    if (!m_ptrScanner->InquiryPages().GetFlag(PageC1, 151, 0, false))
        return;
    // The call takes no length, so the buffer is sized for the largest camera count plus 64 bytes.
    // It starts zeroed, so a value the scanner leaves out prints as 0.
    uint8_t data[kLightCurrentBytes * kMaxCameras + 64] = {};
    if (Real(m_ptrScanner->GetLightCurrents(data)) != 0) {
        Log_Msg("Error: GetLigthCurrent failed in SaveLightCurrentResult");
        return;
    }
    const int n = Cameras(m_iCameraCount);
    for (int c = 0; c < n; ++c) {
        for (int ch = 0; ch < 3; ++ch) {
            // Green of camera 2 is read from bytes 8 * 2 + 2 * 1 = 18 and 19.
            Write(Format("Resolution%d_Camera%d_LightCurrent_%s", resolution, c, kLightCurrentNames[ch]),
                  Format("%5d", BigEndian16(data + kLightCurrentBytes * c + 2 * ch)));
        }
    }
}

void CTaskCalibrateBasic::SavePanchromaticLightCurrentResult(int resolution)
{
    // The same inquiry flag as for the colour currents applies, and the scanner must have a gray
    // channel as well.
    if (!m_ptrScanner->InquiryPages().GetFlag(PageC1, 151, 0, false) || NoGrayChannel())
        return;
    uint8_t data[kPanchromaticBytes * kMaxCameras + 64] = {};
    if (Real(m_ptrScanner->ReadBuffer25(data)) != 0) {
        Log_Msg("Error: GetPanchromaticLightCurrents failed in SavePanchromaticLightCurrentResult");
        return;
    }
    const int n = Cameras(m_iCameraCount);
    for (int c = 0; c < n; ++c) {
        for (int ch = 0; ch < 3; ++ch) {
            // These records follow each other without a gap: green of camera 2 is at bytes 6 * 2 +
            // 2 * 1 = 14 and 15.
            Write(Format("Resolution%d_Camera%d_PanchromaticLightCurrent_%s", resolution, c, kLightCurrentNames[ch]),
                  Format("%5d", BigEndian16(data + kPanchromaticBytes * c + 2 * ch)));
        }
    }
}

void CTaskCalibrateBasic::SaveCameraPixelRangeResult(int resolution)
{
    // The clamped count also goes to the scanner call, which keeps it within the two arrays.
    const int n = Cameras(m_iCameraCount);
    int firsts[kMaxCameras] = {};
    int lasts[kMaxCameras] = {};
    // A failed read leaves out the patch limit lines at the end too, not just the pixel ranges.
    if (Real(m_ptrScanner->ReadCameraPixelRanges(firsts, lasts, n)) != 0) {
        Log_Msg("Error: ReadCameraPixelRanges failed in SaveCameraPixelRangeResult");
        return;
    }
    for (int c = 0; c < n; ++c) {
        Write(Format("Resolution%d_Camera%d_Start", resolution, c), Format("%6d", firsts[c]));
        Write(Format("Resolution%d_Camera%d_Stop_", resolution, c), Format("%6d", lasts[c]));
    }
    // Taking a reference to an array of two makes the compiler reject a limit of another size. The
    // three keys below name no resolution, so each resolution writes the same lines from the
    // settings.
    auto pair = [](const double (&limits)[2]) { return StreamText(limits[0]) + " " + StreamText(limits[1]); };
    Write("LimitWhitePatchLeft", pair(m_Settings.LimitWhitePatchLeft));
    Write("LimitWhitePatchRight", pair(m_Settings.LimitWhitePatchRight));
    Write("LimitBlackPatchRight", pair(m_Settings.LimitBlackPatchRight));
}

// The levels come from the block the caller picked for the use mode, not from the scanner; only
// the key layout depends on the scanner's kind.
void CTaskCalibrateBasic::SaveMaxProfileLevelResult(int resolution, const CResults_BasicCalibration::LevelBlock& levels)
{
    const bool internal = GainsFromInternalCalibration();
    const bool cis = IsCis();
    // Internal gains leave one entry per camera, taken from channel 0, and its key names no
    // channel.
    const int lastChannel = internal ? 0 : (NoGrayChannel() ? 2 : 3);
    const int parities = cis ? 1 : 2;
    const int n = Cameras(m_iCameraCount);
    for (int c = 0; c < n; ++c) {
        for (int ch = 0; ch <= lastChannel; ++ch) {
            for (int p = 0; p < parities; ++p) {
                std::string stem = Format("Resolution%d_Camera%d", resolution, c);
                if (!internal)
                    stem += std::string("_") + kChannelNames[ch];
                // Red, green and blue of a scanner with two parities share
                // one key: the even values are the ones that stay.
                if (!internal && ch == 3 && !cis)
                    stem += std::string("_") + kParityNames[p];
                // A key such as Resolution300_Camera0_Green_MaxLevelAfterAnalogCalibration holds
                // the level, and the same key with Range added holds the two bounds stored with
                // it.
                Write(stem + "_MaxLevelAfterAnalogCalibration", Format("%3d", levels.m_MaxLevel[c][ch][p]));
                Write(stem + "_MaxLevelAfterAnalogCalibrationRange",
                      Format("%5d..%5d", levels.m_MaxLevelRangeLow[c][ch][p], levels.m_MaxLevelRangeHigh[c][ch][p]));
            }
        }
    }
}

void CTaskCalibrateBasic::SavePatchValueResult(int useMode)
{
    // Values come from the result record and limits from the calibration object, so both must
    // exist, and the mode must fit the record's arrays.
    if (m_pResults == nullptr || m_pCalibration == nullptr || useMode < 0 || useMode >= kUseModes)
        return;
    const CPCAidedBasicCalibration& cal = *m_pCalibration;
    const CResults_BasicCalibration& r = *m_pResults;
    // The resolution is the one the record holds for this slot; the caller has matched it with the
    // selected one.
    const int d = r.m_Resolution[useMode];
    const bool noGray = NoGrayChannel();
    const bool secondWhite = m_ptrScanner->HasSecondWhitePatch();
    const int n = Cameras(m_iCameraCount);
    auto value = [](double v, const double (&limits)[2]) {
        // Both limits are inclusive although the text shows '<'. The comparison uses the full
        // value: with an upper limit of 250, a value of 250.04 prints as 250.0 and is Failed.
        const bool pass = limits[0] <= v && v <= limits[1];
        return Format("%3.1f\t (%.1f< x <%.1f) %s", v, limits[0], limits[1], pass ? "OK" : "Failed");
    };
    for (int c = 0; c < n; ++c) {
        const char camera = static_cast<char>('A' + c);
        for (int ch = 0; ch < 4; ++ch) {
            const char letter = kChannelLetters[ch];
            const std::string black = Format("BlackPatchValueRight_%d_Cam_%c_%c    ", d, camera, letter);
            const std::string whiteRight = Format("WhitePatchValueRight_%d_Cam_%c_%c    ", d, camera, letter);
            const std::string whiteLeft = Format("WhitePatchValueLeft_%d_Cam_%c_%c     ", d, camera, letter);
            // Gray keys are written even without a gray channel, so that the report has the same
            // set of patch keys for every scanner.
            if (ch == 3 && noGray) {
                const char* text = "Gray not supported and therefore not calibrated";
                Write(black, text);
                Write(whiteRight, text);
                Write(whiteLeft, text);
                continue;
            }
            Write(black, value(r.m_BlackPatchRight[useMode][c][ch], cal.m_dLimitBlackPatchRight));
            Write(whiteRight, value(r.m_WhitePatchRight[useMode][c][ch], cal.m_dLimitWhitePatchRight));
            // The left value means something only with a second white patch; otherwise the key
            // stays and its text says why there is no number.
            Write(whiteLeft, secondWhite ? value(r.m_WhitePatchLeft[useMode][c][ch], cal.m_dLimitWhitePatchLeft)
                                         : std::string("No white patch left and therefore not calibrated"));
        }
    }
}

// Puts the counters into two tables, one for colour and one for gray, and lets one writer handle
// both, so a new counter needs only a new row.
void CTaskCalibrateBasic::SaveLightProfileResult(int useMode)
{
    // The mode indexes the record's arrays and the task's resolution list, so it must fit both.
    if (m_pResults == nullptr || useMode < 0 || useMode >= kUseModes ||
        static_cast<size_t>(useMode) >= m_Resolutions.size())
        return;
    const CResults_BasicCalibration& r = *m_pResults;
    const qln::worker::CalibrateBasicParameters& s = m_Settings;
    const int32_t pixels = r.m_iLightProfilePixels[useMode];
    const int d = m_Resolutions[static_cast<size_t>(useMode)];
    using Counters = int32_t[kUseModes][2];
    struct Counter {
        const char* name;
        // A reference, so the tables copy no arrays; they are valid only while the result record
        // lives, which covers this call.
        const Counters& counts;
        double limit;
        // Percent of (colours x pixels); otherwise a width in inches.
        bool percent;
    };
    // Percent rows and the width row are told apart by the last field. The width limit is in
    // inches and is the same setting in both tables.
    const Counter colour[] = {
        {"LightProfileScanMissingValue_color", r.m_iLightProfileScanMissingValue_color,
         s.LimitLightProfileScanMissingValue_color_percent, true},
        {"LightProfileColorStribesRemoved", r.m_iLightProfileColorStribesRemoved,
         s.LimitLightProfileColorStribesRemoved_percent, true},
        {"LightProfileLevelStribesRemoved_color", r.m_iLightProfileLevelStribesRemoved_color,
         s.LimitLightProfileLevelStribesRemoved_color_percent, true},
        {"LightProfileCalcedFromNeighbor_color", r.m_iLightProfileCalcedFromNeighbor_color,
         s.LimitLightProfileCalcedFromNeighbor_color_percent, true},
        {"LightProfileCalcedFromNeighborMaxWidth_color", r.m_iLightProfileCalcedFromNeighborMaxWidth_color,
         s.LimitLightProfileCalcedFromNeighborMaxWidth_inch, false},
        {"LightProfileSetToUnfiltered_color", r.m_iLightProfileSetToUnfiltered_color,
         s.LimitLightProfileSetToUnfiltered_color_percent, true},
    };
    // There is no counterpart here to the colour stripes row, so this table has five rows and the
    // colour one six.
    const Counter gray[] = {
        {"LightProfileScanMissingValue_gray", r.m_iLightProfileScanMissingValue_gray,
         s.LimitLightProfileScanMissingValue_gray_percent, true},
        {"LightProfileLevelStribesRemoved_gray", r.m_iLightProfileLevelStribesRemoved_gray,
         s.LimitLightProfileLevelStribesRemoved_gray_percent, true},
        {"LightProfileCalcedFromNeighbor_gray", r.m_iLightProfileCalcedFromNeighbor_gray,
         s.LimitLightProfileCalcedFromNeighbor_gray_percent, true},
        {"LightProfileCalcedFromNeighborMaxWidth_gray", r.m_iLightProfileCalcedFromNeighborMaxWidth_gray,
         s.LimitLightProfileCalcedFromNeighborMaxWidth_inch, false},
        {"LightProfileSetToUnfiltered_gray", r.m_iLightProfileSetToUnfiltered_gray,
         s.LimitLightProfileSetToUnfiltered_gray_percent, true},
    };
    const char* const scans[2] = {"black", "white"};
    // colours: 3 for the colour counters, 1 for the gray ones.
    auto writeCounters = [&](const Counter* table, size_t rows, int colours) {
        // Without pixels a share would divide by zero, so all counter lines are left out. The
        // clipped counts below are still written.
        if (pixels <= 0)
            return;
        // The second index of each counter is the scan: 0 for black and 1 for white.
        for (int scan = 0; scan < 2; ++scan) {
            if (colours == 3)
                WriteInt(Format("%ddpi_LightProfileNumberOfPixels", d), pixels);
            for (size_t i = 0; i < rows; ++i) {
                const int32_t count = table[i].counts[useMode][scan];
                // A negative count means there is nothing to report, and its line is left out;
                // zero is a real result and is written.
                if (count < 0)
                    continue;
                const std::string key = Format("%ddpi_%s[%s]", d, table[i].name, scans[scan]);
                if (table[i].percent) {
                    // The colour counters cover three channels: 5000 pixels give a divisor of
                    // 15000, so a count of 150 is 1.00%. For gray the divisor is the pixel count
                    // itself.
                    const double divisor = static_cast<double>(colours) * pixels;
                    Write(key, LightProfilePercentValue(key, count, divisor, table[i].limit));
                } else {
                    // The count is divided by the resolution and by the number of colours: 90 at
                    // 300 dpi over 3 colours is 0.1 inch. A resolution of zero gives a width of 0.
                    const double width = d > 0 ? static_cast<double>(count) / d / colours : 0.0;
                    Write(key, LightProfileWidthValue(key, count, width, table[i].limit));
                }
            }
        }
    };
    writeCounters(colour, std::size(colour), 3);
    // Clipped counts are plain numbers without a verdict; indices 0 to 2 are the colours and 3,
    // written last, is gray.
    for (int c = 0; c < 3; ++c)
        WriteInt(Format("%ddpi_OffsetProfileClippedCount_color%d", d, c), r.m_iOffsetProfileClipped[useMode][c]);
    writeCounters(gray, std::size(gray), 1);
    WriteInt(Format("%ddpi_OffsetProfileClippedCount_gray", d), r.m_iOffsetProfileClipped[useMode][3]);
}
