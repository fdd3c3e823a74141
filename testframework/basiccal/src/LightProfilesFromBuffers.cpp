// The offset, level and background level profiles computed from the area
// line sums, their byte encoding, CSV files and upload to the scanner.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "LightProfileCommon.h"
#include "Sharedstate/Logger.h"
#include "basiccal/CsvLogFile.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "platform/clock.h"
#include "results/ResultsBasicCalibration.h"
#include "scanner/CScanner.h"

using lightprofile::Error;
using lightprofile::LogF;

namespace {

// Goes through Error() before it is returned, and is also stored in m_iErrorNo at the two places
// that judge clipped offsets.
constexpr int kSaturatedProfiles = 305;
constexpr int kMissingProfiles = 306;
// Returned as it stands, unlike the two codes above, which pass through Error() first.
constexpr int kNoScratch = -10;
// Equals 255 * 256, so a value held at this ceiling splits into high byte 255 and low byte 0.
constexpr int kZoCeiling = 65280;
// Equals 254 * 256 + 255, so a capped gain splits into high byte 254 and low byte 255.
constexpr int kGainCeiling = 65279;
constexpr const char* kColourWord[4] = {"RED", "GREEN", "BLUE", "GRAY"};
constexpr const char* kColourName[3] = {"Red", "Green", "Blue"};
// Translates the local colour index into the colour number the upload takes. Gray is index 3 in
// the arrays here but 4 for WriteProfilesToScanner, so the two must not be mixed up.
constexpr int kUploadColour[4] = {0, 1, 2, 4};

// Running tallies that CheckPixelInStartStop receives for each pixel it is asked about, split by
// whether a camera shows the pixel.
struct PixelStats {
    int32_t visible = 0;
    int32_t hidden = 0;
};

}  // namespace

// Works in a fixed order: wait for paper, check buffers, read the camera ranges, compute and judge
// the offset profiles, upload them, then derive and upload the level and background profiles. The
// later profiles subtract m_pdOffsetProfile, so the offsets must come first. m_pProfileHigh and
// m_pProfileLow are one shared staging pair, refilled before each group of uploads. Returns 0, a
// stop code from the paper wait, an upload's own error, or one of the constants above.
int CPCAidedBasicCalibration::SaveBuffersAsLightProfiles()
{
    const char* method = "CPCAidedBasicCalibration::SaveBuffersAsLightProfiles";
    ShowStepText(m_sStepStoreLightProfiles);
    if (!m_ptrScanner) {
        Log_Msg(std::string("ERROR: ") + method + " no scanner");
        return Error(kMissingProfiles);
    }
    CScanner& scanner = *m_ptrScanner;
    const bool software = (scanner.InquiryPages().GetUInt8(PageC1, 124, 0) & 0x01) != 0;
    // With the flag clear, ignoring is forced on, which switches off the extra CheckClippedPixels
    // test further down. The clip percentage limit still applies.
    if (!software)
        m_bIgnoreSaturatedPixels = true;
    // The paper's own answers are the steps' to judge; a scanner that is
    // gone ends the step here, before anything is computed or sent.
    scanner.StopScan();
    plat::SleepMs(5000);
    const int loaded = scanner.LoadPaperAndWait();
    plat::SleepMs(1000);
    const int ready = scanner.Q8_PaperReady(90, false);
    // Both waits have already run when their answers are looked at, and the load answer is judged
    // first. PaperWaitStop turns an answer into 0 for carrying on or into the code to return.
    for (const int wait : {loaded, ready}) {
        if (const int stop = scanner.PaperWaitStop(wait); stop != 0) {
            Log_Msg_Hex(std::string(method) + ": the scanner is gone or the run cancelled", wait);
            return stop;
        }
    }

    const int64_t length = m_iAreaBufferLength;
    // The loops below index buffers of m_iAreaBufferLength entries per colour, so the line is cut
    // to that length. Zero pixels pass the next check and leave the loops empty, while a negative
    // count is refused.
    const int64_t pixels = std::min<int64_t>(m_iLinePixels, length);
    if (length <= 0 || pixels < 0 || !m_pBlackAreaBuffer_RGB || !m_pWhiteAreaBuffer_RGB || !m_pBlackAreaBuffer_GRAY ||
        !m_pWhiteAreaBuffer_GRAY || !m_pBackGroundBuffer_RGB || !m_pBackGroundBuffer_GRAY || !m_pProfileHigh ||
        !m_pProfileLow || !m_pdOffsetProfile[3] || !m_pdLevelProfile[3] || !m_pdBackgroundLevelProfile[3]) {
        Log_Msg(std::string("ERROR: ") + method + " buffers not set up");
        return Error(kMissingProfiles);
    }
    std::vector<double> scratch;
    try {
        // A failed allocation becomes a return code here instead of an exception leaving the
        // method. The buffer is reused for each offset profile.
        scratch.assign(static_cast<size_t>(length + 100), 0.0);
    } catch (const std::bad_alloc&) {
        Log_Msg("SaveBuffersAsLightProfiles failed");
        return kNoScratch;
    }
    // Taken by reference so that the new buffer lands in the member itself. Buffers from an
    // earlier call are kept, and the colour offset profiles copy their filtered black line into
    // them.
    for (double*& black : m_pdFilteredBlack) {
        if (!black && !AllocFilledDoubles(&black, length, 0.0)) {
            Log_Msg("SaveBuffersAsLightProfiles failed");
            return kNoScratch;
        }
    }

    // Visible area of each camera.
    int32_t starts[kCameras] = {};
    int32_t stops[kCameras] = {};
    {
        int s[kCameras] = {};
        int e[kCameras] = {};
        // The camera ranges come from one of three sources, depending on the scanner type. The
        // result decides which pixels count as visible for the clip share and which saturated
        // pixels are logged.
        if (scanner.IsType7Or8()) {
            scanner.ReadCameraPixelRanges(s, e, kCameras);
        } else if (scanner.IsMerrowOrZendra()) {
            scanner.ReadCisStartStop(s, e);
            // Both ends are pulled in by 6 pixels. A start read as 20 becomes 26, and a camera of
            // 5000 pixels stops at 4994. The stops read from the scanner are replaced by the ones
            // derived from m_iCameraPixels.
            for (int i = 0; i < kCameras; ++i) {
                s[i] += 6;
                e[i] = m_iCameraPixels[i] - 6;
            }
            int a = 0, b = 0;
            // The outer edges of the whole line override the per-camera values when they can be
            // read: the first camera starts after b and the last one stops before a, again with a
            // margin of 6.
            if (scanner.ReadStartStop(false, &a, &b) == 0)
                s[0] = b + 6;
            // The clamp keeps the index inside the array when the camera count is 0 or larger than
            // kCameras.
            const int last = std::clamp(scanner.GetCameraCount() - 1, 0, kCameras - 1);
            if (scanner.ReadStartStop(true, &a, &b) == 0)
                e[last] = a - 6;
        } else {
            scanner.ReadStartStopItem23(s, e);
        }
        for (int i = 0; i < kCameras; ++i) {
            starts[i] = s[i];
            stops[i] = e[i];
        }
    }
    std::string area;
    // Tells whether a camera shows the pixel, and hands over the tallies and the shared area text.
    // Log lines that print area must therefore follow a locate call for the same pixel, or they
    // would show the text of an earlier one.
    auto locate = [&](int64_t pixel, PixelStats& stats) {
        return CheckPixelInStartStop(static_cast<int>(pixel), starts, stops, stats.visible, stats.hidden, area);
    };

    const int resolution = scanner.GetResolution();
    LogF("SaveBuffersAsLightProfiles %d dpi, m_b16BitGain %d", resolution, m_b16BitGain ? 1 : 0);
    LogF(" m_iCountLine_White_RGB = %d\n m_iCountLine_Black_RGB = %d\n m_iCountLine_White_GRAY = %d\n "
         "m_iCountLine_Black_GRAY = %d\n LPF Length = %d\n",
         m_iCountLine_White_RGB, m_iCountLine_Black_RGB, m_iCountLine_White_GRAY, m_iCountLine_Black_GRAY,
         m_iAreaBufferLength);

    const bool zo = scanner.HasDummyCamera();
    const bool cis = scanner.IsType7Or8();
    // The factor scales an offset before it is encoded, so it sets both step size and range. On a
    // Zo scanner the ceiling is reached at an offset of 127.5 with factor 2 and at 31.875 with
    // factor 8. Other scanners with factor 4 encode quarter steps.
    std::fill(std::begin(m_dOffsetFactor), std::end(m_dOffsetFactor), 4.0);
    if (zo) {
        std::fill(std::begin(m_dOffsetFactor), std::end(m_dOffsetFactor), m_bExtendedOffsetRange ? 8.0 : 2.0);
        // This narrower filter width stays in force even if the software branch below puts the
        // factors back to 4.
        m_iLowPassFiltrationWidth = 1;
        Log_Msg("Is Zo Scanner");
    }
    // Must come after the Zo branch, because a scanner that matches both is meant to end up with
    // factor 4.
    if (software) {
        std::fill(std::begin(m_dOffsetFactor), std::end(m_dOffsetFactor), 4.0);
        Log_Msg("Is software Scanner");
    }
    LogF("Black Ref Profile :: Red   m_dOffsetFactor[0] = %6.2f", m_dOffsetFactor[0]);
    LogF("Black Ref Profile :: Green m_dOffsetFactor[1] = %6.2f", m_dOffsetFactor[1]);
    LogF("Black Ref Profile :: Blue  m_dOffsetFactor[2] = %6.2f", m_dOffsetFactor[2]);
    LogF("Black Ref Profile :: Gray  m_dOffsetFactor[3] = %6.2f", m_dOffsetFactor[3]);
    LogF("m_iLowPassFiltrationWidth = %d", m_iLowPassFiltrationWidth);

    auto csvPath = [&](const char* kind, int c) {
        char name[64];
        std::snprintf(name, sizeof name, "%s_%s_%ddpi.csv", kind, kColourWord[c], resolution);
        return OutputPath(name);
    };
    const int mode = m_iDpiModeIndex;
    // The results object is optional and the mode index may lie outside its table, in which case
    // the clip is left out of the results but still logged.
    auto countClip = [&](int c) {
        if (m_ptrResults && mode >= 0 && mode < CResults_BasicCalibration::kUseModes)
            ++m_ptrResults->m_iOffsetProfileClipped[mode][c];
    };

    // Which pixels of the line the cameras show: the clip share counts them only.
    std::vector<char> visible(static_cast<size_t>(std::max<int64_t>(pixels, 0)), 0);
    int64_t visibleCount = 0;
    {
        // Uses tallies and a text of its own, so this pass leaves the shared area text alone.
        PixelStats all;
        std::string unused;
        for (int64_t i = 0; i < pixels; ++i) {
            visible[static_cast<size_t>(i)] =
                CheckPixelInStartStop(static_cast<int>(i), starts, stops, all.visible, all.hidden, unused) ? 1 : 0;
            visibleCount += visible[static_cast<size_t>(i)];
        }
    }

    // One offset profile computed (c 0-2 colours, 3 gray): its register tables
    // and how many of the visible pixels the encoding clipped.
    struct OffsetTables {
        // Stays false for a profile without line sums, and the judging and upload loops skip it on
        // that account.
        bool made = false;
        // Outside Zo scanners high holds the signed code as a byte and low stays all zero. On Zo
        // scanners the two are the halves of a 16-bit value.
        std::vector<uint8_t> high, low;
        int64_t clippedVisible = 0;
        // These two are counted in the Zo branch and cover visible and hidden pixels alike, unlike
        // clippedVisible.
        int ceilCount = 0, floorCount = 0;
    };
    // Computes one profile into m_pdOffsetProfile and the register tables without sending
    // anything, so that the caller can still reject it. With the light off the filtered black
    // level is the offset. Otherwise the offset is where the line through the black and white
    // measurements meets reference 0. With wr 200, br 20, b 24 and w 186 that is (4800 - 3720) /
    // 180 = 6.
    auto offsetProfile = [&](int c, OffsetTables& out) -> int {
        const bool gray = c == 3;
        const int32_t* whiteSums = gray ? m_pWhiteAreaBuffer_GRAY : m_pWhiteAreaBuffer_RGB;
        const int32_t* blackSums = gray ? m_pBlackAreaBuffer_GRAY : m_pBlackAreaBuffer_RGB;
        const int32_t whiteCount = gray ? m_iCountLine_White_GRAY : m_iCountLine_White_RGB;
        const int32_t blackCount = gray ? m_iCountLine_Black_GRAY : m_iCountLine_Black_RGB;
        const double wr = gray ? m_dWhiteRefGray : m_dWhiteRefRgb[c];
        const double br = gray ? m_dBlackRefGray : m_dBlackRefRgb[c];
        // The difference is the divisor of the offset formula. The negated comparison also rejects
        // NaN references, which a plain "less than 1" test would let through. With the light off
        // the references are not used, so they are not checked.
        if (!m_bBlackWithLightOff && !(std::fabs(wr - br) >= 1.0)) {
            LogF("ERROR: %s white reference %.2f and black reference %.2f of colour %d too close", method, wr, br, c);
            return Error(kMissingProfiles);
        }
        out.made = true;
        // Sized to the whole buffer length, so entries past the last pixel are sent as 0.
        out.high.assign(static_cast<size_t>(length), 0);
        out.low.assign(static_cast<size_t>(length), 0);
        CsvLogFile csv;
        OpenCsvLogFile(&csv, csvPath("Offset", c));
        LogFilePrintf(&csv, "%sOffset %c i%sOffset\n", kColourWord[c], csv.m_cSeparator, kColourWord[c]);
        // The scratch line is overwritten for each profile, which is why the colour result is
        // copied out right afterwards.
        LowPassToDoubles(!gray, gray ? 0 : c, scratch.data(), blackSums, static_cast<int>(length), blackCount);
        if (!gray) {
            std::copy_n(scratch.data(), pixels, m_pdFilteredBlack[c]);
            LogF("Calculating offset profile %d   white  %3.2f Black  %3.2f", c, wr, br);
        }
        // Colour sums are interleaved, three values per pixel, while gray sums have one. Pixel 10
        // of blue is at index 32.
        const int64_t step = gray ? 1 : 3;
        const double f = m_dOffsetFactor[c];
        // Gray may use one code more at the bottom: with factor 4 an offset of 8 gives code -32,
        // which fits for gray but clips to -31 for a colour.
        const int low = gray ? -32 : -31;
        double* offset = m_pdOffsetProfile[c];
        PixelStats stats;
        for (int64_t i = 0; i < pixels; ++i) {
            const double b = scratch[static_cast<size_t>(i)];
            const double w = static_cast<double>(whiteSums[i * step + (gray ? 0 : c)]) / whiteCount;
            // The black value is low-pass filtered, while the white value is the plain average of
            // the summed lines.
            const double off = m_bBlackWithLightOff ? b : (wr * b - w * br) / (wr - br);
            offset[i] = off;
            const double v = off * f;
            int code = 0;
            bool clipped = false;
            if (!zo) {
                // The code carries the opposite sign of the offset: an offset of 5.1 with factor 4
                // gives 20.4 and code -20. Rounding comes before the clamp, so the comparison
                // below reports a clip just when the limit really changed the code.
                const double rounded = -std::round(v);
                const double limited = std::clamp(rounded, static_cast<double>(low), 31.0);
                code = static_cast<int>(limited);
                if (limited != rounded) {
                    offset[i] = code / f;
                    clipped = true;
                }
                // Goes through int8_t to keep the two's complement pattern, so code -20 is stored
                // as byte 236.
                out.high[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<int8_t>(code));
            } else {
                // Zo codes count in 1/256 of the scaled offset. An offset of 10 with factor 2
                // gives 20 * 256 = 5120.
                const double t = std::round(v * 256.0);
                // A value of exactly 65280 already counts as clipped, as does exactly 0 in the
                // branch below.
                if (t >= kZoCeiling) {
                    locate(i, stats);
                    ++out.ceilCount;
                    countClip(c);
                    // The value is limited before the conversion because a double outside the
                    // range of int has no defined result when cast. The floor branch guards the
                    // negative side in the same way.
                    LogF("Clipped %d offset %s profile pixel %d, color %d: %d -> 65280 %s", out.ceilCount,
                         gray ? "gray" : "rgb", static_cast<int>(i), c, static_cast<int>(std::min(t, 2e9)),
                         area.c_str());
                    code = kZoCeiling;
                    clipped = true;
                } else if (t <= 0) {
                    locate(i, stats);
                    ++out.floorCount;
                    countClip(c);
                    LogF("Clipped %d offset %s profile pixel %d, color %d: %d -> 0 %s", out.floorCount,
                         gray ? "gray" : "rgb", static_cast<int>(i), c, static_cast<int>(std::max(t, -2e9)),
                         area.c_str());
                    code = 0;
                    clipped = true;
                } else {
                    code = static_cast<int>(t);
                }
                // Splits the code for the two tables: 5130 becomes high byte 20 and low byte 10.
                out.high[static_cast<size_t>(i)] = static_cast<uint8_t>(code / 256);
                out.low[static_cast<size_t>(i)] = static_cast<uint8_t>(code % 256);
            }
            // Without any visible pixel (no camera ranges known) every pixel counts.
            if (clipped && (visibleCount == 0 || visible[static_cast<size_t>(i)] != 0))
                ++out.clippedVisible;
            // The first column is the scaled offset before rounding and clipping, so the file
            // shows how far a clipped pixel was off.
            LogFilePrintf(&csv, "%.3f%c %d\n", v, csv.m_cSeparator, code);
        }
        if (!gray) {
            Log_Msg("Clipped pixels statistics:");
            LogF("  iColor                    : %d", c);
            LogF("  nrClippedVisiblePixels    : %d", stats.visible);
            LogF("  nrClippedNotVisiblePixels : %d", stats.hidden);
        }
        CloseCsvLogFile(&csv);
        return 0;
    };

    // Every offset profile is computed and judged before the first is sent:
    // a profile clipped on a large share of its pixels (a black patch that is
    // not where the sheet description puts it, a light that never went off)
    // fails the step and leaves the scanner's profiles as they were.
    OffsetTables tables[4];
    // The line counts are divisors in the profile formula, so a group is computed only if both its
    // white and its black lines were summed.
    const bool colourOffsets = m_iCountLine_White_RGB != 0 && m_iCountLine_Black_RGB != 0;
    const bool grayOffsets = m_iCountLine_White_GRAY != 0 && m_iCountLine_Black_GRAY != 0;
    for (int c = 0; c < 4; ++c) {
        if (c < 3 ? !colourOffsets : !grayOffsets)
            continue;
        // An error here returns while nothing has been uploaded yet.
        const int r = offsetProfile(c, tables[c]);
        if (r != 0)
            return r;
    }
    // Has to follow the same fallback as the clip count: without known camera ranges all pixels
    // are counted, so all pixels form the base.
    const int64_t judged = visibleCount > 0 ? visibleCount : pixels;
    for (int c = 0; c < 4; ++c) {
        const OffsetTables& t = tables[c];
        if (!t.made)
            continue;
        // With 40 clipped out of 8000 visible pixels this is 0.5 percent. A share equal to the
        // limit still passes, and an empty line counts as 0 percent.
        const double percent = judged > 0 ? 100.0 * static_cast<double>(t.clippedVisible) / judged : 0.0;
        if (percent > m_dLimitOffsetProfileClippedPercent) {
            LogF("Offset profile %s clipped on %lld of %lld visible pixels (%.2f %%, limit %.2f %%)", kColourWord[c],
                 static_cast<long long>(t.clippedVisible), static_cast<long long>(judged), percent,
                 m_dLimitOffsetProfileClippedPercent);
            Log_Msg("BASIC_CALIBRATION_ERROR_ERROR_SATURATED_LIGHT_PROFILES");
            Log_Msg_Int("Color", c);
            m_iErrorNo = Error(kSaturatedProfiles);
            return m_iErrorNo;
        }
        // A second, stricter look at the high bytes, which can run only with the software flag
        // set, since the flag's absence forced ignoring at the start.
        if (!m_bIgnoreSaturatedPixels && cis) {
            LogF("iClipCeilCount %d, iClipFloorCount %d", t.ceilCount, t.floorCount);
            const int bytes = static_cast<int>(length);
            // The last argument is a twelfth of the table length, for example 1000 for a table of
            // 12000 bytes.
            if (CheckClippedPixels(t.high.data(), bytes, bytes / 12)) {
                Log_Msg("BASIC_CALIBRATION_ERROR_ERROR_SATURATED_LIGHT_PROFILES");
                Log_Msg_Int("Color", c);
                m_iErrorNo = Error(kSaturatedProfiles);
                return m_iErrorNo;
            }
        }
    }
    // Runs only after all computed profiles have passed. If an upload fails, the method returns at
    // once and the colours sent before it stay in the scanner.
    for (int c = 0; c < 4; ++c) {
        if (!tables[c].made)
            continue;
        std::copy(tables[c].high.begin(), tables[c].high.end(), m_pProfileHigh);
        // Outside Zo scanners the low table goes as it is: the encoding has no low byte.
        if (zo)
            std::copy(tables[c].low.begin(), tables[c].low.end(), m_pProfileLow);
        // The first argument selects the table: 2 and 3 are the high and low offset tables, 0 and
        // 1 are used for the levels below.
        int r = WriteProfilesToScanner(2, kUploadColour[c], m_pProfileHigh);
        if (r != 0)
            return r;
        r = WriteProfilesToScanner(3, kUploadColour[c], m_pProfileLow);
        if (r != 0)
            return r;
    }

    // Missing buffers.
    bool missing = false;
    // The background section at the end is skipped in this mode, so these counts do not serve as
    // divisors here.
    if (m_b16BitGain) {
        m_iCountLine_BackGround_RGB = 1;
        m_iCountLine_BackGround_GRAY = 1;
    }
    char text[400];
    if (scanner.IsColorScanner()) {
        // A value of 2 in this byte lifts the demand for gray line sums on a colour scanner.
        const bool hasGray = scanner.InquiryPages().GetUInt8(PageC1, 8, 0) != 2;
        missing = m_iCountLine_White_RGB == 0 || m_iCountLine_Black_RGB == 0 ||
                  (hasGray && (m_iCountLine_White_GRAY == 0 || m_iCountLine_Black_GRAY == 0));
        std::snprintf(text, sizeof text,
                      "m_iCountLine_White_RGB = %d\nm_iCountLine_Black_RGB = %d\nm_iCountLine_White_GRAY = "
                      "%d\nm_iCountLine_Black_GRAY = %d\n\nLPF Length = %d\n",
                      m_iCountLine_White_RGB, m_iCountLine_Black_RGB, m_iCountLine_White_GRAY,
                      m_iCountLine_Black_GRAY, m_iAreaBufferLength);
    } else {
        missing = m_iCountLine_White_GRAY == 0 || m_iCountLine_Black_GRAY == 0;
        std::snprintf(text, sizeof text,
                      "m_iCountLine_White_GRAY = %d\nm_iCountLine_Black_GRAY = %d\n\nLPF Length = %d\n",
                      m_iCountLine_White_GRAY, m_iCountLine_Black_GRAY, m_iAreaBufferLength);
    }
    // Missing sums do not end the step here. The profiles that can be made are still computed and
    // sent, and the failure is returned at the end. A partial calibration accepts the gap.
    bool failed = false;
    if (missing && !m_bPartialCalibration) {
        Log_Msg(text);
        failed = true;
    }

    PixelStats saturated;
    // Colour level profiles.
    if (m_iCountLine_White_RGB != 0) {
        for (int c = 0; c < 3; ++c) {
            CsvLogFile csv;
            OpenCsvLogFile(&csv, csvPath("Level", c));
            LogFilePrintf(&csv, "%sLevel\n", kColourWord[c]);
            const double wr = m_dWhiteRefRgb[c];
            for (int64_t i = 0; i < pixels; ++i) {
                const double w = static_cast<double>(m_pWhiteAreaBuffer_RGB[3 * i + c]) / m_iCountLine_White_RGB;
                // The floor of 0.01 keeps the gain division below from dividing by zero or turning
                // negative.
                const double lvl = std::max(w - m_pdOffsetProfile[c][i], 0.01);
                m_pdLevelProfile[c][i] = lvl;
                int g = 0;
                if (!m_b16BitGain) {
                    // Adding 0.5 before the truncating cast rounds to nearest, so 180.6 becomes
                    // 181. The clamp keeps the cast within the range of int.
                    g = static_cast<int>(std::clamp(lvl + 0.5, 0.0, 1e6));
                    if (g > 255) {
                        // Hidden pixels go into the tallies too, but only visible ones get a log
                        // line. Saturation at this point is reported and capped, and does not fail
                        // the step.
                        if (locate(i, saturated))
                            LogF("Saturated Light Profiles WhiteAreaBuffer_RGB Pixel( %d ) ( %s ) %s",
                                 static_cast<int>(i), kColourName[c], area.c_str());
                        g = 255;
                    }
                    m_pProfileHigh[i] = static_cast<uint8_t>(g);
                } else {
                    // Stores a gain where 4096 stands for 1.0. A white reference of 200 and a
                    // level of 160 give 5120, sent as bytes 20 and 0. Levels below roughly a
                    // sixteenth of the reference run into the ceiling.
                    g = static_cast<int>(std::clamp(wr * 4096.0 / lvl + 0.5, 0.0, 1e9));
                    if (g > kGainCeiling) {
                        if (locate(i, saturated))
                            LogF("Saturated Light Profiles WhiteAreaBuffer_RGB Pixel( %d ) ( %s ) %s",
                                 static_cast<int>(i), kColourName[c], area.c_str());
                        g = kGainCeiling;
                    }
                    m_pProfileHigh[i] = static_cast<uint8_t>(g / 256);
                    m_pProfileLow[i] = static_cast<uint8_t>(g % 256);
                }
                LogFilePrintf(&csv, "%d\n", g);
            }
            CloseCsvLogFile(&csv);
            int r = WriteProfilesToScanner(0, kUploadColour[c], m_pProfileHigh);
            // Table 1 takes the low gain byte in this mode and the background level in 8-bit mode.
            // The two uses cannot collide, because both depend on m_b16BitGain.
            if (r == 0 && m_b16BitGain)
                r = WriteProfilesToScanner(1, kUploadColour[c], m_pProfileLow);
            if (r != 0)
                return r;
            Log_Msg("Saturated pixels statistics:");
            LogF("  iColor                      : %d", c);
            LogF("  nrSaturatedVisiblePixels    : %d", saturated.visible);
            LogF("  nrSaturatedNotVisiblePixels : %d", saturated.hidden);
        }
    }

    // Gray level profile.
    if (m_iCountLine_White_GRAY != 0) {
        CsvLogFile csv;
        OpenCsvLogFile(&csv, csvPath("Level", 3));
        LogFilePrintf(&csv, "%sLevel\n", kColourWord[3]);
        for (int64_t i = 0; i < pixels; ++i) {
            // The raw average is kept apart from the level because the saturation test looks at
            // the signal before the offset is taken off.
            const double m = static_cast<double>(m_pWhiteAreaBuffer_GRAY[i]) / m_iCountLine_White_GRAY;
            double lvl = m - m_pdOffsetProfile[3][i];
            int g = 0;
            if (!m_b16BitGain) {
                // Stored without the 0.01 floor, as nothing divides by it in this mode. A negative
                // level stays negative in the profile and is sent as 0.
                m_pdLevelProfile[3][i] = lvl;
                g = static_cast<int>(std::clamp(lvl + 0.5, 0.0, 1e6));
                // A raw average of 245 or more counts as saturated even if the level itself fits:
                // 246 with offset 6 leaves 240, yet 255 is sent.
                if (g > 255 || m >= 245.0) {
                    if (locate(i, saturated))
                        LogF("Saturated Light Profiles WhiteAreaBuffer_GRAY Pixel( %d )  %s", static_cast<int>(i),
                             area.c_str());
                    g = 255;
                }
                m_pProfileHigh[i] = static_cast<uint8_t>(g);
            } else {
                lvl = std::max(lvl, 0.01);
                m_pdLevelProfile[3][i] = lvl;
                g = static_cast<int>(std::clamp(m_dWhiteRefGray * 4096.0 / lvl + 0.5, 0.0, 1e9));
                // Scanners for which IsType7Or8 holds are exempt from the test on the raw average,
                // so for them only the computed gain can trigger the cap.
                if (g > kGainCeiling || (m >= 245.0 && !cis)) {
                    if (locate(i, saturated))
                        LogF("Saturated Light Profiles WhiteAreaBuffer_GRAY Pixel( %d ) %s", static_cast<int>(i),
                             area.c_str());
                    g = kGainCeiling;
                }
                m_pProfileHigh[i] = static_cast<uint8_t>(g / 256);
                m_pProfileLow[i] = static_cast<uint8_t>(g % 256);
            }
            LogFilePrintf(&csv, "%d\n", g);
        }
        CloseCsvLogFile(&csv);
        int r = WriteProfilesToScanner(0, 4, m_pProfileHigh);
        if (r == 0 && m_b16BitGain)
            r = WriteProfilesToScanner(1, 4, m_pProfileLow);
        if (r != 0)
            return r;
        if (m_bIgnoreSaturatedPixels)
            LogF("Ignored saturated pixels %d dpi WhiteAreaBuffer_GRAY: %d", resolution, 0);
        Log_Msg("Saturated pixels statistics:");
        LogF("  iColor                      : %d", 3);
        LogF("  nrSaturatedVisiblePixels    : %d", saturated.visible);
        LogF("  nrSaturatedNotVisiblePixels : %d", saturated.hidden);
    }

    // Background level profiles (8-bit levels only).
    if (!m_b16BitGain) {
        if (m_iCountLine_BackGround_RGB != 0) {
            for (int c = 0; c < 3; ++c) {
                for (int64_t i = 0; i < pixels; ++i) {
                    const double lvl = static_cast<double>(m_pBackGroundBuffer_RGB[3 * i + c]) /
                                           m_iCountLine_BackGround_RGB -
                                       m_pdOffsetProfile[c][i];
                    m_pdBackgroundLevelProfile[c][i] = lvl;
                    int g = static_cast<int>(std::clamp(lvl + 0.5, 0.0, 1e6));
                    if (g > 255) {
                        // The answer is not used here, so hidden pixels are logged as well. The
                        // call is still needed for the tallies and for the area text in the log
                        // line.
                        locate(i, saturated);
                        LogF("Saturated Light Profiles BackGroundBuffer_RGB Pixel( %d ) ( %s ) %s",
                             static_cast<int>(i), kColourName[c], area.c_str());
                        g = 255;
                    }
                    m_pProfileHigh[i] = static_cast<uint8_t>(g);
                }
                const int r = WriteProfilesToScanner(1, kUploadColour[c], m_pProfileHigh);
                if (r != 0)
                    return r;
                if (m_bIgnoreSaturatedPixels)
                    LogF("Ignored saturated pixels %d dpi BackGroundBuffer_RGB: %d", resolution, 0);
                Log_Msg("Saturated pixels statistics:");
                LogF("  iColor                      : %d", c);
                LogF("  nrSaturatedVisiblePixels    : %d", saturated.visible);
                LogF("  nrSaturatedNotVisiblePixels : %d", saturated.hidden);
            }
        }
        // Same calculation for gray, with one value per pixel and colour number 4 for the upload.
        if (m_iCountLine_BackGround_GRAY != 0) {
            for (int64_t i = 0; i < pixels; ++i) {
                const double lvl = static_cast<double>(m_pBackGroundBuffer_GRAY[i]) / m_iCountLine_BackGround_GRAY -
                                   m_pdOffsetProfile[3][i];
                m_pdBackgroundLevelProfile[3][i] = lvl;
                int g = static_cast<int>(std::clamp(lvl + 0.5, 0.0, 1e6));
                if (g > 255) {
                    locate(i, saturated);
                    LogF("Saturated Light Profiles BackGround_GRAY Pixel( %d ) %s", static_cast<int>(i), area.c_str());
                    g = 255;
                }
                m_pProfileHigh[i] = static_cast<uint8_t>(g);
            }
            const int r = WriteProfilesToScanner(1, 4, m_pProfileHigh);
            if (r != 0)
                return r;
            if (m_bIgnoreSaturatedPixels)
                LogF("Ignored saturated pixels %d dpi BackGround_GRAY: %d", resolution, 0);
            Log_Msg("Saturated pixels statistics:");
            LogF("  nrSaturatedVisiblePixels    : %d", saturated.visible);
            LogF("  nrSaturatedNotVisiblePixels : %d", saturated.hidden);
        }
    }

    // The delayed answer to the missing line sums found earlier. Earlier error returns skip this
    // block, so they neither set m_bCalibrationFailed nor dump the firmware trace.
    if (failed) {
        m_bCalibrationFailed = true;
        scanner.DumpFirmwareTrace();
        return Error(kMissingProfiles);
    }
    // Reached only after all uploads above have succeeded.
    if (m_bExtendedOffsetRange && m_b16BitGain)
        scanner.WriteBuffer62FromPage198();
    return 0;
}
