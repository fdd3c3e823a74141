// Clean-up of light profiles of sums (negative = missing, the absolute value
// the unfiltered sum): the filling of missing values from their neighbours,
// and the removal of coloured and of level stripes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "LightProfileCommon.h"
#include "scanner/CScanner.h"

using namespace lightprofile;

namespace {

using Table = Counters::Table;

const char* ColourWord(const CPicture& pic) { return pic.IsRGB() ? "color" : "gray"; }

// The size check of the clean-up steps: the profile must cover the picture
// and the divisor must divide.
bool Fits(const CPCAidedBasicCalibration& cal, const CPicture& pic, const int32_t* profile, const int32_t* divisor)
{
    if (!profile || !divisor || *divisor <= 0)
        return false;
    if (!(pic.IsGray() || pic.IsRGB()) || pic.m_iHeight < 1 || pic.m_iWidth < 1)
        return false;
    // This holds exactly when the area buffer is at least as long as the picture is wide, so later
    // loops over the picture width stay inside the profile.
    return std::min(cal.m_iAreaBufferLength, pic.m_iWidth) >= pic.m_iWidth;
}

// Element ranges of the cameras from the picture's byte counts, inside [0, n).
struct CameraRange {
    // The first element of the camera; end is the one after its last, so start == end means the
    // camera has no elements.
    int64_t start;
    int64_t end;
};

// Negative byte counts are taken as 0, and both ends are cut at n while the running start is not.
// With n = 9000 and two cameras of 5000 bytes the ranges are 0..5000 and 5000..9000; a third
// camera gets the empty range 9000..9000.
std::vector<CameraRange> CameraRanges(const CPicture& pic, int cameras, int64_t n)
{
    std::vector<CameraRange> ranges;
    int64_t start = 0;
    for (int c = 0; c < cameras; ++c) {
        const int64_t bytes = std::max(pic.m_BiC[c], 0);
        const int64_t s = std::min(start, n);
        const int64_t e = std::min(start + bytes, n);
        ranges.push_back({s, e});
        start += bytes;
    }
    return ranges;
}

// Without a scanner the count is 0, so loops over the camera ranges do nothing. The upper clamp
// keeps CameraRanges within kCameras entries of m_BiC.
int CameraCount(const CPCAidedBasicCalibration& cal)
{
    return cal.m_ptrScanner ? std::clamp(cal.m_ptrScanner->GetCameraCount(), 0, CPCAidedBasicCalibration::kCameras) : 0;
}

// The smallest 32-bit value has no positive counterpart, and negating it would overflow, so it
// becomes the largest value.
int32_t Unfiltered(int32_t v) { return v == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -v; }

// Marks a value missing; a 0 becomes -1 so that it reads as missing too.
int32_t Negated(int32_t v) { return v > 0 ? -v : (v == 0 ? -1 : v); }

void SaveIf(CPCAidedBasicCalibration& cal, CPicture& pic, const char* step)
{
    if (Settings(cal).SaveLightProfileScans)
        cal.SaveStepPicture(pic, (cal.m_sPicturePrefix + step).c_str());
}

}  // namespace

// Works camera by camera and colour by colour in two passes. The first bridges short gaps by a
// straight line between their neighbours, the second gives everything still negative its
// unfiltered sum. The second must come last, because it removes the signs that mark the gaps.
int CPCAidedBasicCalibration::LightProfileAddMissingValues(CPicture& picture, int32_t* profile, const int32_t* divisorPtr)
{
    static const char* const kMethod = "CPCAidedBasicCalibration::LightProfileAddMissingValues";
    Log_Msg("LightProfileAddMissingValues");
    if (!Fits(*this, picture, profile, divisorPtr)) {
        LogMissingPicture(kMethod);
        return Error(kMissingProfiles);
    }
    Log_Msg(kMethod);
    const int32_t divisor = *divisorPtr;
    const bool rgb = picture.IsRGB();
    // Colour values are interleaved, so the neighbour of the same colour is three elements away; s
    // is that step in all index arithmetic here.
    const int64_t s = rgb ? 3 : 1;
    const int64_t N = static_cast<int64_t>(std::min(m_iAreaBufferLength, picture.m_iWidth)) * s;
    const auto& settings = Settings(*this);
    const int resolution = picture.m_iResolution;
    // The limit is held in elements, not pixels: 600 dpi, 0.05 inch and colour give 600 * 0.05 * 3
    // = 90, which the later test G / s turns back into 30 pixels.
    const double gap = std::round(resolution * settings.LimitLightProfileCalcedFromNeighborMaxWidth_inch * s);
    // Converting a double that is infinite, not a number or too large to an integer is undefined,
    // hence the check and the clamp.
    const int64_t G = std::isfinite(gap) ? static_cast<int64_t>(std::clamp(gap, -1e15, 1e15)) : 0;
    // Half an inch at each end of the profile, in elements: 3 * 300 = 900 for colour at 600 dpi.
    // Gaps starting in these margins are not interpolated and get their unfiltered values.
    const int64_t E = s * (resolution / 2);
    Counters counters(*this);
    // A reference, so each increment goes straight into the counter behind it; the value before is
    // kept for the closing log line.
    int32_t& warnings = counters.Warnings();
    const int32_t warningsBefore = warnings;
    LogF("%s elements included in limit check: pixel %d..%d", m_sProfileName.c_str(), static_cast<int>(E / s + 1),
         static_cast<int>((N - E) / s));

    const Table calcedTable = rgb ? &CResults_BasicCalibration::m_iLightProfileCalcedFromNeighbor_color
                                  : &CResults_BasicCalibration::m_iLightProfileCalcedFromNeighbor_gray;
    const Table widthTable = rgb ? &CResults_BasicCalibration::m_iLightProfileCalcedFromNeighborMaxWidth_color
                                 : &CResults_BasicCalibration::m_iLightProfileCalcedFromNeighborMaxWidth_gray;
    const Table unfilteredTable = rgb ? &CResults_BasicCalibration::m_iLightProfileSetToUnfiltered_color
                                      : &CResults_BasicCalibration::m_iLightProfileSetToUnfiltered_gray;
    // Without a result record the counters live here.
    int32_t localWidth = 0, localCalced = 0, localUnfiltered = 0;
    auto counter = [&](Table table, int32_t& local) -> int32_t& {
        return counters.valid ? (counters.results->*table)[counters.mode][counters.kind] : local;
    };
    int32_t& maxWidth = counter(widthTable, localWidth);
    int32_t& calced = counter(calcedTable, localCalced);
    int32_t& unfiltered = counter(unfilteredTable, localUnfiltered);
    const double calcedLimit = rgb ? settings.LimitLightProfileCalcedFromNeighbor_color_percent
                                   : settings.LimitLightProfileCalcedFromNeighbor_gray_percent;
    const double unfilteredLimit = rgb ? settings.LimitLightProfileSetToUnfiltered_color_percent
                                       : settings.LimitLightProfileSetToUnfiltered_gray_percent;
    // The profile holds sums, so dividing by the divisor gives the level that is drawn over the
    // whole column.
    auto paint = [&](int64_t k) {
        FillPictureColumn(picture, static_cast<int32_t>(k), ClampByte(profile[k] / divisor));
    };

    // These three describe the latest gap that passed the width and margin test and serve the log
    // only. They are not reset between colours or cameras.
    int runLength = 1;
    int runFirst = rgb ? 0 : -1;
    int runLast = rgb ? 0 : -1;
    bool firstCounter = true;
    const auto ranges = CameraRanges(picture, CameraCount(*this), N);
    for (size_t cam = 0; cam < ranges.size(); ++cam) {
        const char letter = static_cast<char>('A' + cam);
        const int64_t camStart = ranges[cam].start;
        const int64_t camEnd = ranges[cam].end;
        for (int64_t c = 0; c < s; ++c) {
            int32_t count = 0;
            // The loop header has no increment, because the body moves on by one pixel or by a
            // whole gap.
            for (int64_t k = camStart + c; k < camEnd;) {
                if (profile[k] >= 0) {
                    k += s;
                    continue;
                }
                int64_t i = 1;
                // The search runs to the end of the profile, not of the camera, so a gap across a
                // camera border is measured as one and counted for the camera where it starts.
                while (k + i * s < N && profile[k + i * s] < 0)
                    ++i;
                // A gap that reaches the profile's end has no right neighbour to interpolate
                // towards; it is left to the second pass.
                if (k + i * s >= N)
                    break;
                if (i <= G / s && E < k && k < N - E) {
                    if (i > maxWidth)
                        maxWidth = static_cast<int32_t>(i);
                    runLength = static_cast<int>(i);
                    runFirst = static_cast<int>(k / s);
                    runLast = static_cast<int>((k + s * (i - 1)) / s);
                    // The left neighbour can lie in the previous camera. Both passes have finished
                    // there, so its value is no longer negative.
                    if (k > s && profile[k - s] >= 0) {
                        const double P = profile[k - s];
                        const double Q = profile[k + i * s];
                        for (int64_t m = 0; m < i; ++m) {
                            // Spaces the i missing values evenly between P and Q. With P = 100, Q
                            // = 200 and i = 3 the steps are 100 / 4, giving 125, 150 and 175.
                            const double v = static_cast<double>(m + 1) * (Q - P) / static_cast<double>(i + 1) + P;
                            profile[k + m * s] = static_cast<int32_t>(std::round(v));
                            paint(k + m * s);
                        }
                        count += static_cast<int32_t>(i);
                        if (Verbose() || i * s > G / 2)
                            LogF("%s camera %c color %d: %d elements (pixel %d..%d) calculated from neighbor%s",
                                 m_sProfileName.c_str(), letter, static_cast<int>(c), static_cast<int>(i), runFirst,
                                 runLast, "");
                    }
                }
                // Jumps over the gap whether it was filled or not, so a gap that is too wide is
                // not tried again from its second element.
                k += s * i;
            }
            // The first colour of the first camera starts the count afresh, so totals of an
            // earlier run do not add up in the record; later ones add to it.
            calced = firstCounter ? count : calced + count;
            if (maxWidth > G)
                ++warnings;
            // Tests the running total after each colour of each camera, so a limit passed early
            // adds a warning for each one that follows. With N = 30000 and a limit of 1 percent,
            // the 301st element passes it.
            if (static_cast<double>(calced) > static_cast<double>(N) * calcedLimit / 100.0)
                ++warnings;
            if (rgb)
                LogF("%s all camera %c color %d: %d elements calculated from neighbor (max width %d, pixel %d..%d)",
                     m_sProfileName.c_str(), letter, static_cast<int>(c), count, runLength, runFirst, runLast);
            else
                LogF("%s all camera %c gray: %d elements calculated from neighbor (max width %d, pixel %d..%d)",
                     m_sProfileName.c_str(), letter, count, runLength, runFirst, runLast);

            // Whatever is still missing gets its unfiltered value.
            int32_t restored = 0;
            // Start of the current run of restored values, or -1 outside a run; it is used only to
            // log a run as one line.
            int64_t runStart = -1;
            for (int64_t k = camStart + c; k < camEnd; k += s) {
                const bool missing = profile[k] < 0;
                if (missing) {
                    // The stored negative number still carries the sum from before filtering, so
                    // turning the sign is enough.
                    profile[k] = Unfiltered(profile[k]);
                    paint(k);
                    ++restored;
                    if (runStart < 0)
                        runStart = k;
                }
                const bool lastElement = k + s >= camEnd;
                // A run is closed by the first valid value or by the camera's last element, since
                // no valid value may follow there.
                if (runStart >= 0 && (!missing || lastElement)) {
                    // With colour values missing at 30, 33 and 36, the run closes at 39 and ends
                    // at 36: (36 - 30) / 3 + 1 = 3 elements, pixels 10 to 12.
                    const int64_t runEnd = missing ? k : k - s;
                    if (Verbose())
                        LogF("%s camera %c color %d: %d elements (pixel %d..%d) set to unfiltered",
                             m_sProfileName.c_str(), letter, static_cast<int>(c),
                             static_cast<int>((runEnd - runStart) / s + 1), static_cast<int>(runStart / s),
                             static_cast<int>(runEnd / s));
                    runStart = -1;
                }
            }
            unfiltered = firstCounter ? restored : unfiltered + restored;
            firstCounter = false;
            if (static_cast<double>(unfiltered) > static_cast<double>(N) * unfilteredLimit / 100.0)
                ++warnings;
            if (rgb)
                LogF("%s all camera %c color %d: %d elements set to unfiltered value", m_sProfileName.c_str(), letter,
                     static_cast<int>(c), restored);
            else
                LogF("%s all camera %c gray: %d elements set to unfiltered value", m_sProfileName.c_str(), letter,
                     restored);
        }
    }
    LogF("%s %s LightProfileBadWarningCount: %d -> %d", m_sProfileName.c_str(), ColourWord(picture), warningsBefore,
         warnings);
    // The first picture shows only the columns changed so far; then every column is redrawn from
    // the finished profile for the second.
    if (settings.SaveLightProfileScans) {
        SaveStepPicture(picture, (m_sPicturePrefix + "LightProfileMissingValuesAdded").c_str());
        for (int64_t k = 0; k < N; ++k)
            paint(k);
        SaveStepPicture(picture, (m_sPicturePrefix + "LightProfileFinalImage").c_str());
    }
    LogDone(kMethod);
    return 0;
}

// Marks pixels whose green or blue to red ratio strays from the camera's mean ratio. Marking only
// flips the sign, so LightProfileAddMissingValues can fill or restore them later. The skips come
// before the size check, so a gray picture returns 0 even without a profile.
int CPCAidedBasicCalibration::LightProfileRemoveColoredStribes(CPicture& picture, int32_t* profile,
                                                               const int32_t* divisorPtr)
{
    static const char* const kMethod = "CPCAidedBasicCalibration::LightProfileRemoveColoredStribes";
    const std::string note = std::string("Note: ") + kMethod;
    if (!picture.IsRGB()) {
        Log_Msg(note + " skipped because not color scan");
        return 0;
    }
    if (m_ptrScanner && m_ptrScanner->IsType7Or8()) {
        Log_Msg(note + " skipped because CIS scanner");
        return 0;
    }
    if (!m_bWhiteProfile && m_bBlackWithLightOff) {
        Log_Msg(note + " skipped because black scan without light");
        return 0;
    }
    if (!Fits(*this, picture, profile, divisorPtr)) {
        LogMissingPicture(kMethod);
        return Error(kMissingProfiles);
    }
    Log_Msg(kMethod);
    const int32_t divisor = *divisorPtr;
    Counters counters(*this);
    int32_t& warnings = counters.Warnings();
    const int32_t warningsBefore = warnings;
    const int64_t M = 3LL * std::min(m_iAreaBufferLength, picture.m_iWidth);
    const double limit = Settings(*this).LimitLightProfileColorStribesRemoved_percent;
    int32_t& removedTotal = counters.At(&CResults_BasicCalibration::m_iLightProfileColorStribesRemoved);
    const char* name = m_sProfileName.c_str();
    const auto ranges = CameraRanges(picture, CameraCount(*this), M);
    for (size_t cam = 0; cam < ranges.size(); ++cam) {
        const char letter = static_cast<char>('A' + cam);
        const int64_t start = ranges[cam].start;
        const int64_t end = ranges[cam].end;
        for (int k = 0; k < 3; ++k) {
            double sum = 0.0;
            int64_t count = 0;
            // Values already marked missing stay out of the mean, as their negative sums would
            // pull it down. A colour with no valid value gets mean 0.
            for (int64_t e = start + k; e < end && e < M; e += 3)
                if (profile[e] >= 0) {
                    sum += profile[e];
                    ++count;
                }
            m_dStripeMeans[k] = count > 0 ? sum / static_cast<double>(count) : 0.0;
            LogF("%s camera %c color %d mean %.1f (%d)", name, letter, k, m_dStripeMeans[k] / divisor, divisor);
        }
        int32_t removed = 0;
        const double meanR = m_dStripeMeans[0];
        // The ratios below divide by the mean of red, so a camera without a positive one is only
        // logged.
        if (meanR > 0.0) {
            // Allows two grey levels relative to red plus a fixed 5 percent for white or 10
            // percent for black, so dark profiles get more room. Divisor 100 and mean red 20000
            // (level 200) give 0.01 + 0.05 = 0.06 for white; mean red 1000 (level 10) gives 0.2 +
            // 0.1 = 0.3 for black.
            const double maxDiff = 2.0 * divisor / meanR + (m_bWhiteProfile ? 0.05 : 0.1);
            const double nG = m_dStripeMeans[1] / meanR;
            const double nB = m_dStripeMeans[2] / meanR;
            LogF("%s camera %c MeanNormGreen %.4f, MeanNormBlue %.4f, MaxColorDiff  %.4f", name, letter, nG, nB,
                 maxDiff);
            double maxG = 0.0, maxB = 0.0;
            for (int64_t e = start; e < end - 3 && e < M; e += 3) {
                const int32_t R = profile[e], G = profile[e + 1], B = profile[e + 2];
                // A red of 0 would divide by zero, and a negative value in any colour means the
                // pixel is already marked missing.
                if (R <= 0 || G < 0 || B < 0)
                    continue;
                const double gr = static_cast<double>(G) / R;
                const double br = static_cast<double>(B) / R;
                const double dG = std::fabs(nG - gr);
                const double dB = std::fabs(nB - br);
                // The maxima are taken before the limit test, so the logged deviation includes
                // pixels that are then removed.
                maxG = std::max(maxG, dG);
                maxB = std::max(maxB, dB);
                // One colour out of range is enough. With a mean green ratio of 1.02 and a limit
                // of 0.06, a pixel at 1.10 is off by 0.08 and goes.
                if (dG > maxDiff || dB > maxDiff) {
                    // All three colours are marked, even if only one strayed, so the pixel is
                    // later filled as a whole. The fixed level makes the column stand out in the
                    // saved picture.
                    for (int64_t i = 0; i < 3; ++i) {
                        profile[e + i] = Negated(profile[e + i]);
                        FillPictureColumn(picture, static_cast<int32_t>(e + i), 101);
                    }
                    ++removed;
                    if (Verbose() && removed < 500)
                        LogF("%s camera %c removed colored pixel %d (%.4f, %.4f)", name, letter,
                             static_cast<int>(e / 3), gr - nG, br - nB);
                }
            }
            LogF("%s camera %c MaxDeviationGreen %.4f, MaxDeviationBlue %.4f", name, letter, maxG, maxB);
        } else {
            LogF("%s camera %c skipped: mean red %.1f", name, letter, meanR);
        }
        // Camera A sets the total and later cameras add to it, so a repeated run does not count on
        // top of the last.
        removedTotal = cam == 0 ? removed : removedTotal + removed;
        if (static_cast<double>(removedTotal) > static_cast<double>(M) * limit / 100.0)
            ++warnings;
        LogF("%s camera %c number of removed colored pixels: %d", name, letter, removed);
    }
    LogF("%s %s LightProfileBadWarningCount: %d -> %d", name, ColourWord(picture), warningsBefore, warnings);
    SaveIf(*this, picture, "LightProfileColoredStribesRemoved");
    LogDone(kMethod);
    return 0;
}

// Compares small groups of neighbouring elements with the trimmed mean of a window around them and
// marks groups that are too dark or too bright as missing. The windows run over the whole profile
// without regard to camera borders.
int CPCAidedBasicCalibration::LightProfileRemoveLevelStribes(CPicture& picture, int32_t* profile,
                                                             const int32_t* divisorPtr)
{
    static const char* const kMethod = "CPCAidedBasicCalibration::LightProfileRemoveLevelStribes";
    const std::string note = std::string("Note: ") + kMethod;
    if (m_ptrScanner && m_ptrScanner->IsType7Or8()) {
        Log_Msg(note + " skipped because CIS scanner");
        return 0;
    }
    if (!m_bWhiteProfile) {
        Log_Msg(note + " skipped because black profile");
        return 0;
    }
    if (!Fits(*this, picture, profile, divisorPtr)) {
        LogMissingPicture(kMethod);
        return Error(kMissingProfiles);
    }
    Log_Msg(kMethod);
    // Held in 64 bits so that the limits derived from it below are computed without 32-bit
    // overflow.
    const int64_t divisor = *divisorPtr;
    Counters counters(*this);
    int32_t& warnings = counters.Warnings();
    const int32_t warningsBefore = warnings;
    const bool rgb = picture.IsRGB();
    const int64_t N = static_cast<int64_t>(std::min(m_iAreaBufferLength, picture.m_iWidth)) * (rgb ? 3 : 1);
    // s is the number of elements in a group, w the groups in a window, and minValid the count of
    // valid groups that must be exceeded. A colour group is one pixel with its three colours,
    // making windows of 120 elements; both gray cases have windows of 40.
    int64_t s, w, minValid;
    if (rgb) {
        s = 3, w = 40, minValid = 20;
    } else if (picture.m_iResolution == 1200) {
        s = 4, w = 10, minValid = 5;
    } else {
        s = 2, w = 20, minValid = 10;
    }
    const int64_t W = w * s;
    // Window starts stay below this bound, so a window of W elements ends well inside the profile.
    // If the profile has no more than 2 * W elements, the loop does not run.
    const int64_t examined = N - 2 * W;
    int32_t removed = 0;
    const char* name = m_sProfileName.c_str();
    std::vector<int64_t> sums;
    std::vector<int64_t> sorted;
    std::vector<bool> valid(static_cast<size_t>(w));
    // Windows overlap by half, so a stripe at the edge of one lies near the middle of the next.
    // Groups marked in one window are already invalid in the next and are not counted twice.
    for (int64_t start = 0; start < examined; start += W / 2) {
        sums.assign(static_cast<size_t>(w), 0);
        sorted.clear();
        for (int64_t j = 0; j < w; ++j) {
            bool ok = true;
            int64_t sum = 0;
            for (int64_t i = 0; i < s; ++i) {
                const int32_t v = profile[start + j * s + i];
                // One missing element rules out the whole group; its sum is stored but not used.
                ok = ok && v >= 0;
                sum += v;
            }
            valid[static_cast<size_t>(j)] = ok;
            sums[static_cast<size_t>(j)] = sum;
            if (ok)
                sorted.push_back(sum);
        }
        const int64_t n = static_cast<int64_t>(sorted.size());
        // Too few valid groups give no dependable mean: a colour window needs at least 21 of its
        // 40.
        if (n <= minValid)
            continue;
        std::sort(sorted.begin(), sorted.end());
        // The lowest and highest fifth are left out, so that a stripe does not shift the mean it
        // is measured against. With n = 40, 8 go at each end and 24 remain.
        const int64_t drop = n / 5;
        double total = 0.0;
        for (int64_t i = drop; i < n - drop; ++i)
            total += static_cast<double>(sorted[static_cast<size_t>(i)]);
        const double P = total / static_cast<double>(n - 2 * drop);
        // The amount by which a group's sum changes when all its elements change by one grey
        // level.
        const int64_t S = divisor * s;
        const int64_t p = static_cast<int64_t>(P);
        // The wider of 5 levels and 5 percent applies; the 5 levels win below level 100. With
        // divisor 100 and s = 3, S is 300, and P = 60000 (level 200) gives max(61500, 63000) =
        // 63000, then 63100 with the divisor added.
        int64_t upper = std::max<int64_t>(p + 5 * S, static_cast<int64_t>(std::round(1.05 * P)));
        // The extra divisor is added only where the limit still fits in 32 bits, the size it is
        // logged in.
        if (upper <= std::numeric_limits<int32_t>::max() - divisor)
            upper += divisor;
        // The mirror of the upper limit: P = 60000 gives min(57000, 58500) = 57000, less the
        // divisor 56900. It stops at 0, as valid sums are not negative.
        int64_t lower = std::min<int64_t>(static_cast<int64_t>(std::round(0.95 * P)), p - 5 * S);
        lower = lower > divisor ? lower - divisor : 0;
        // Windows with a mean below level 50 are not judged; with S = 300 that is any P under
        // 15000.
        if (P < 50.0 * static_cast<double>(S))
            continue;
        // The window's last group is not judged here; in the next window, if there is one, it lies
        // near the middle.
        for (int64_t j = 0; j + 1 < w; ++j) {
            if (!valid[static_cast<size_t>(j)])
                continue;
            const int64_t sum = sums[static_cast<size_t>(j)];
            if (sum >= lower && sum <= upper)
                continue;
            const int64_t first = start + j * s;
            for (int64_t i = 0; i < s; ++i) {
                // The whole group is marked, with its sums kept under the minus sign for the later
                // filling.
                profile[first + i] = Negated(profile[first + i]);
                FillPictureColumn(picture, static_cast<int32_t>(first + i), 102);
            }
            // Counts elements, not groups, to match examined in the limit test below.
            removed += static_cast<int32_t>(s);
            if (Verbose() && removed < 500)
                LogF("%s removed bad leveled pixel %d (%d > %lld < %d)", name, static_cast<int>(first / s),
                     static_cast<int>(lower), static_cast<long long>(sum), static_cast<int>(upper));
        }
    }
    // Assigned once for the whole profile, so a new run replaces the old count.
    counters.At(rgb ? &CResults_BasicCalibration::m_iLightProfileLevelStribesRemoved_color
                    : &CResults_BasicCalibration::m_iLightProfileLevelStribesRemoved_gray) = removed;
    const double limit = rgb ? Settings(*this).LimitLightProfileLevelStribesRemoved_color_percent
                             : Settings(*this).LimitLightProfileLevelStribesRemoved_gray_percent;
    if (static_cast<double>(removed) > static_cast<double>(examined) * limit / 100.0)
        ++warnings;
    LogF("%s %s number of bad leveled pixels removed: %d", name, ColourWord(picture), removed);
    LogF("%s %s LightProfileBadWarningCount: %d -> %d", name, ColourWord(picture), warningsBefore, warnings);
    SaveIf(*this, picture, "LightProfileLevelStribesRemoved");
    LogDone(kMethod);
    return 0;
}
