/*
 * Measures how sharply each camera of a contact scanner sees a fine line pattern, from one scan
 * line held by the scan object. Calculate splits each camera's pixels into windows, takes a
 * bright-minus-dark amplitude in each, and rates the camera by its weakest window against its
 * strongest; neighbouring cameras are compared by the windows that face each other. The ratios are
 * averaged over recent runs, and the verdict and getter methods read those stored averages without
 * measuring, so Calculate has to run first. The pass limits come from the factory test INI, chosen
 * by scanner model.
 */
#include "camera/FocusTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Sharedstate/Logger.h"
#include "camera/ModelTestIni.h"
#include "environment/LegacySettings.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

constexpr char kSingleKey[] = "FocusTest_SingleCameraLimit";
constexpr char kTransitionKey[] = "FocusTest_CameraTransitionLimit";
constexpr char kNotFound[] = "Not Found";
constexpr uint8_t kModelCodeByte = 65;
// The windows keep this far from the stitch wires.
constexpr int kWireMargin = 30;
// Where the odd and even means are taken, after the camera's first pixel.
constexpr int kMeanOffset = 1000;
// A full stretch gives fifty even and fifty odd pixels; it is cut short where the camera or the
// line ends.
constexpr int kMeanPixels = 100;
// A camera whose strongest window stays below this cannot claim more than
// kWeakCameraValue.
constexpr int kWeakStrongest = 30;
// With a weakest window of 18 and a strongest of 20 the ratio would be 0.9, but 20 is below 30, so
// 0.1 is recorded: even amplitudes alone do not count as good focus.
constexpr double kWeakCameraValue = 0.1;
// Half a step of the two decimals in the report: 0.646 prints as 0.65 and so also passes a limit
// of 0.65.
constexpr double kTolerance = 0.005;

// A decimal number taking the whole text (blanks around allowed).
bool ParseDecimal(const std::string& text, double& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // strtod leaves end at begin when it finds no number, and it accepts "inf" and "nan", which
    // would make a useless limit.
    if (end == begin || !std::isfinite(v))
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    if (*end != '\0')
        return false;
    // Written only on success, so a rejected text leaves the caller's number as it was.
    value = v;
    return true;
}

// Shifts value into a ten-value history (an empty one is filled with it) and
// returns the mean.
double AddToHistory(double (&history)[CFocusTest::kHistory], double value)
{
    // The first slot alone marks the history as empty. Filling all slots lets the first
    // measurement count in full: 0.8 gives a mean of 0.8, and a following 0.6 gives (9 * 0.8 +
    // 0.6) / 10 = 0.78.
    if (history[0] == CFocusTest::kEmpty) {
        std::fill(std::begin(history), std::end(history), value);
    } else {
        // Source and target overlap, so the copy runs from the end; the oldest value drops out and
        // slot 0 becomes free for the newest.
        std::copy_backward(std::begin(history), std::end(history) - 1, std::end(history));
        history[0] = value;
    }
    double sum = 0.0;
    for (double v : history)
        sum += v;
    return sum / CFocusTest::kHistory;
}

char CameraLetter(int camera) { return static_cast<char>('A' + camera); }

std::string Format(const char* format, auto... values)
{
    char buffer[512];
    // snprintf returns the length the whole text would have had, so it is capped at the 511
    // characters that fit. Longer text is cut, and a formatting error gives an empty string.
    const int n = std::snprintf(buffer, sizeof buffer, format, values...);
    return n > 0 ? std::string(buffer, static_cast<size_t>(std::min<int>(n, sizeof buffer - 1))) : std::string();
}

}  // namespace

CFocusTest::CFocusTest(CScanner* scanner, CContScan* contScan) : m_pContScan(contScan), m_pScanner(scanner)
{
    for (auto& h : m_dFocusHistory)
        std::fill(std::begin(h), std::end(h), kEmpty);
    for (auto& h : m_dTransitionHistory)
        std::fill(std::begin(h), std::end(h), kEmpty);
    for (auto& h : m_dTransitionDiffHistory)
        std::fill(std::begin(h), std::end(h), kEmpty);
    // These limits apply when there is no factory INI. The histories above must be marked empty
    // before the first Calculate, or AddToHistory would average in whatever they held.
    if (!IsFactoryTestIniPresent()) {
        m_dSingleCameraLimit = 0.65;
        m_dCameraTransitionLimit = 0.75;
    }
    ReadLimits();
}

CFocusTest::~CFocusTest() = default;

// Each limit is replaced only if its key is read and parses as a number; otherwise the present one
// stays. Without a scanner there is no model code to pick a section, so nothing changes.
void CFocusTest::ReadLimits()
{
    if (m_pScanner == nullptr)
        return;
    const uint8_t code = m_pScanner->InquiryPages().GetUInt8(PageC0, kModelCodeByte, 0);
    const std::string section = qln::camera::ModelSectionName(code);
    std::string text;
    double value = 0.0;
    if (ReadFactoryTestIniValue(section, kSingleKey, kNotFound, text) && ParseDecimal(text, value))
        m_dSingleCameraLimit = value;
    if (ReadFactoryTestIniValue(section, kTransitionKey, kNotFound, text) && ParseDecimal(text, value))
        m_dCameraTransitionLimit = value;
}

// A key that has since vanished or become unreadable does not restore a default: the limit from
// the previous read stays in force.
void CFocusTest::ReloadLimits() { ReadLimits(); }

// Windows then need 30 peaks and 30 valleys, and the 8th strongest of each is used. This affects
// the next Calculate, not results already stored.
bool CFocusTest::SetAltSettings()
{
    m_iPeakCount = 30;
    m_iPickCount = 8;
    m_bAltSettings = true;
    return true;
}

// The scanner's count takes precedence over the picture's. The clamp keeps every loop over cameras
// inside the fixed-size arrays.
int CFocusTest::CameraCount() const
{
    if (m_pScanner != nullptr)
        return std::clamp(m_pScanner->GetCameraCount(), 0, kCameras);
    if (m_pContScan != nullptr)
        return std::clamp(m_pContScan->m_Pic.GetCameraCount(), 0, kCameras);
    return 0;
}

// Works in stages: clear the lists, check each camera's wire positions, walk the windows, then
// update the averages. A false return leaves the averages and histories as they were, though
// lists, amplitudes and line buffers may already have changed.
bool CFocusTest::Calculate()
{
    for (int i = 0; i < kCameras; ++i) {
        m_PeakLists[i].clear();
        m_ValleyLists[i].clear();
        m_AmplitudeLists[i].clear();
        m_NormalisedLists[i].clear();
        // Starts at the top of the byte range so that a smaller amplitude replaces it.
        m_MinAmplitudeByte[i] = 255;
    }
    if (m_pContScan == nullptr)
        return false;
    CContScan& scan = *m_pContScan;
    // The wire positions are fetched only if the first camera has none yet and a scanner is
    // attached to the scan.
    if (scan.m_iFirstPixel[0] <= 0 && scan.m_ptrScanner != nullptr)
        scan.CIS_ReadStartStop();

    const uint8_t* line = nullptr;
    // Gray scans are measured on the green buffer, and a colour not listed here falls to blue.
    switch (scan.m_eColor) {
    case QLN_COLOR_RED: line = scan.m_pRed.get(); break;
    case QLN_COLOR_GREEN:
    case QLN_COLOR_GRAY: line = scan.m_pGreen.get(); break;
    default: line = scan.m_pBlue.get(); break;
    }
    // The pixels that are both in the picture's line and in the buffer.
    const int width = scan.m_Pic.m_iWidth;
    // A missing buffer or a negative size gives 0. A width of 5000 with a 4800-pixel buffer gives
    // 4800, so no read passes either end.
    const int length = line != nullptr ? std::min(std::max(width, 0), std::max(scan.m_iLineLength, 0)) : 0;

    const int cameras = CameraCount();
    bool usable[kCameras] = {};
    for (int i = 0; i < cameras; ++i) {
        usable[i] = true;
        m_iLastAmplitude[i] = 0;
        m_iFirstAmplitude[i] = 0;
        // The means are taken over the pixels that lie in the camera and the line.
        const int cameraFirst = i > 0 ? std::max(scan.m_Pic.SumCameraPixels(i - 1), 0) : 0;
        const int cameraEnd = std::min(std::max(scan.m_Pic.SumCameraPixels(i), 0), length);
        double sum[2] = {};
        int count[2] = {};
        const int64_t from = static_cast<int64_t>(cameraFirst) + kMeanOffset;
        for (int64_t x = from; x < from + kMeanPixels && x < cameraEnd; ++x) {
            // Odd and even go by the position in the whole line, not within the camera.
            sum[x & 1] += line[x];
            ++count[x & 1];
        }
        m_dEvenMean[i] = count[0] > 0 ? sum[0] / count[0] : 0.0;
        m_dOddMean[i] = count[1] > 0 ? sum[1] / count[1] : 0.0;

        const int start = scan.m_iFirstPixel[i], end = scan.m_iLastPixel[i];
        // The three checks are independent, so one camera can log several messages: start 100 with
        // end 0 logs this one and the reversed order. Such a camera is left out of the window walk
        // but keeps its means.
        if (end == 0) {
            Log_Msg(Format("Focus Test   Camera %d   m_iStitchWire_End==0", i));
            usable[i] = false;
        }
        if (start == 0) {
            Log_Msg(Format("Focus Test   Camera %d   m_iStitchWire_Start==0", i));
            usable[i] = false;
        }
        if (end < start) {
            Log_Msg(Format("Focus Test   Camera %d   m_iStitchWire_End<m_iStitchWire_Start", i));
            usable[i] = false;
        }
    }
    // Tested after the camera loop, so wire problems are logged even when there is no line.
    if (width <= 0 || length <= 0) {
        Log_Msg("Focus Test   no line to measure");
        return false;
    }

    // Every pixel of the four buffers is written once: the windows' values,
    // 0 between them. Pixels below `settled` have their value.
    const size_t pixels = static_cast<size_t>(length);
    // resize keeps old contents, so values of the previous run remain until a window or clearUpTo
    // overwrites them.
    m_AmplitudeLine.resize(pixels);
    m_AmplitudeBytes.resize(pixels);
    m_FocusCurveLine.resize(pixels);
    m_FocusCurveBytes.resize(pixels);
    size_t settled = 0;
    auto clearUpTo = [&](size_t end) {
        if (end <= settled)
            return;
        const size_t count = end - settled;
        std::fill_n(m_AmplitudeLine.data() + settled, count, 0);
        std::fill_n(m_AmplitudeBytes.data() + settled, count, uint8_t{0});
        std::fill_n(m_FocusCurveLine.data() + settled, count, 0);
        std::fill_n(m_FocusCurveBytes.data() + settled, count, uint8_t{0});
        settled = end;
    };

    // An unusable scale falls back to 1, which also keeps the divisions below away from zero.
    int range = m_iScaleHigh - m_iScaleLow;
    if (range < 1 || range > 255)
        range = 1;
    // At least one peak per window, and a rank between 1 and that number, so the ranked value
    // exists.
    const int n = std::max(m_iPeakCount, 1);
    const int k = std::clamp(m_iPickCount, 1, n);
    const camera_internal::Isa isa = camera_internal::BestIsa();

    for (int i = 0; i < cameras; ++i) {
        if (!usable[i])
            continue;
        // The maximum doubles as a flag: still 0 after the walk means no window counted.
        m_iMaxAmplitude[i] = 0;
        m_iMinAmplitude[i] = 255;
        m_iMaxPosition[i] = 0;
        m_iMinPosition[i] = 0;
        // Every pixel walked has both neighbours inside the line.
        const int64_t from = std::max<int64_t>(static_cast<int64_t>(scan.m_iFirstPixel[i]) + kWireMargin, 1);
        const int64_t to = std::min<int64_t>(static_cast<int64_t>(scan.m_iLastPixel[i]) - kWireMargin, length - 2);
        // Wires at 100 and 150 give 130 to 120 after the margins, hence nothing to walk.
        const int walked = from <= to ? static_cast<int>(to - from + 1) : 0;
        m_Peaks.Reserve(walked);
        m_Valleys.Reserve(walked);
        if (walked > 0)
            camera_internal::ListPeaksAndValleys(isa, line, static_cast<int>(from), static_cast<int>(to), m_Peaks,
                                                 m_Valleys);
        const int32_t* peakAt = m_Peaks.positions.data();
        const int32_t* valleyAt = m_Valleys.positions.data();
        // A window holds the first N peaks and the first N valleys from its
        // start and closes at the later of the two N-th ones; the peaks and
        // valleys after a full list up to the close are not held.
        int ip = 0, iv = 0;
        int64_t windowStart = from;
        bool first = true;
        while (true) {
            // Skips what the previous window left over. If its last needed peak was at 400 and its
            // last needed valley at 460, it closed at 460, and peaks from 401 to 460 belong to no
            // window.
            while (ip < m_Peaks.count && peakAt[ip] < windowStart)
                ++ip;
            while (iv < m_Valleys.count && valleyAt[iv] < windowStart)
                ++iv;
            // A remainder at the right end with too few peaks or valleys is dropped. The 64-bit
            // sum cannot overflow with a very large peak count.
            if (int64_t{ip} + n > m_Peaks.count || int64_t{iv} + n > m_Valleys.count)
                break;
            const int64_t x = std::max(peakAt[ip + n - 1], valleyAt[iv + n - 1]);

            // The K-th largest peak and the K-th smallest valley above 0
            // (0 when the window holds fewer such valleys).
            const int peak = camera_internal::KthLargest(isa, m_Peaks.values.data() + ip, n, k);
            // Taking the K-th value instead of the extreme keeps a few specks or dead pixels from
            // setting the amplitude; with K at 8, the seven brightest peaks have no say.
            const int valley = camera_internal::KthSmallestAboveZero(isa, m_Valleys.values.data() + iv, n, k);
            const int amplitude = peak - valley;
            m_PeakLists[i].push_back(static_cast<uint8_t>(peak));
            m_ValleyLists[i].push_back(static_cast<uint8_t>(valley));
            // A negative amplitude would wrap round as a byte, so it is stored as 0; the
            // normalised list keeps the sign. All four lists get an entry for every window,
            // including those ignored below.
            m_AmplitudeLists[i].push_back(static_cast<uint8_t>(std::max(amplitude, 0)));
            m_NormalisedLists[i].push_back(static_cast<double>(amplitude) / range);

            // Windows of 1 or less do not count for minimum, maximum or transitions, and their
            // pixels stay 0 in the line buffers.
            if (amplitude > 1) {
                // Scales so that the full range becomes 200, rounded to nearest: amplitude 101 in
                // a range of 150 gives (20200 + 75) / 150 = 135. The byte copy is capped at 255,
                // the integer one is not.
                const int curve = (amplitude * 200 + range / 2) / range;
                const auto begin = static_cast<ptrdiff_t>(windowStart), end = static_cast<ptrdiff_t>(x + 1);
                clearUpTo(static_cast<size_t>(begin));
                std::fill(m_AmplitudeLine.begin() + begin, m_AmplitudeLine.begin() + end, amplitude);
                std::fill(m_AmplitudeBytes.begin() + begin, m_AmplitudeBytes.begin() + end,
                          static_cast<uint8_t>(amplitude));
                std::fill(m_FocusCurveLine.begin() + begin, m_FocusCurveLine.begin() + end, curve);
                std::fill(m_FocusCurveBytes.begin() + begin, m_FocusCurveBytes.begin() + end,
                          static_cast<uint8_t>(std::min(curve, 255)));
                settled = std::max(settled, static_cast<size_t>(end));
                if (amplitude < m_MinAmplitudeByte[i])
                    m_MinAmplitudeByte[i] = static_cast<uint8_t>(amplitude);
                m_iLastAmplitude[i] = amplitude;
                // The flag falls only in a window that counts, so a flat window at the camera's
                // edge does not become the first amplitude.
                if (first)
                    m_iFirstAmplitude[i] = amplitude;
                first = false;
                const int windowWidth = static_cast<int>(x - windowStart + 1);
                // Strict comparison keeps the leftmost of equal windows. The position stored is
                // the window's last pixel.
                if (amplitude > m_iMaxAmplitude[i]) {
                    m_iMaxAmplitude[i] = amplitude;
                    m_iMaxPosition[i] = static_cast<int>(x);
                    m_iMaxWidth[i] = windowWidth;
                }
                if (amplitude < m_iMinAmplitude[i]) {
                    m_iMinAmplitude[i] = amplitude;
                    m_iMinPosition[i] = static_cast<int>(x);
                    m_iMinWidth[i] = windowWidth;
                }
            }
            windowStart = x + 1;
            // The window's own peaks and valleys all lie before the next start.
            ip += n;
            iv += n;
        }
        // One usable camera without a counted window fails the whole run. This happens before any
        // history is touched, and the buffers are zeroed to their end first so that no stale
        // pixels remain.
        if (m_iMaxAmplitude[i] == 0) {
            clearUpTo(pixels);
            return false;
        }
    }
    clearUpTo(pixels);

    for (int i = 0; i < cameras; ++i) {
        if (!usable[i])
            continue;
        // Weakest 60 against strongest 80 gives 0.75. The divisor is at least 2, since only
        // amplitudes above 1 are recorded.
        double value = static_cast<double>(m_iMinAmplitude[i]) / m_iMaxAmplitude[i];
        if (m_iMaxAmplitude[i] < kWeakStrongest && value > kWeakCameraValue)
            value = kWeakCameraValue;
        m_dCameraFocus[i] = AddToHistory(m_dFocusHistory[i], value);
    }
    for (int t = 0; t + 1 < cameras; ++t) {
        const int a = m_iLastAmplitude[t], b = m_iFirstAmplitude[t + 1];
        // A skipped camera has 0 here, so the transitions on both its sides keep their earlier
        // averages.
        if (a == 0 || b == 0)
            continue;
        // Smaller over larger, so the direction of the step does not matter: 80 beside 60 gives
        // 0.75 either way, with a difference of 20.
        const double ratio = static_cast<double>(std::min(a, b)) / std::max(a, b);
        m_dTransitionFocus[t] = AddToHistory(m_dTransitionHistory[t], ratio);
        m_dTransitionDiff[t] = AddToHistory(m_dTransitionDiffHistory[t], std::abs(a - b));
    }
    return usable[0] || usable[1] || usable[2] || usable[3];
}

// On failure the caller's text and the stored one stay unchanged. The ratios printed are averages
// over recent runs, while the heights, positions and widths of the detailed form are single
// measurements, so the two need not divide out to the same number.
bool CFocusTest::CalculateAndReport(std::string& text, bool detail)
{
    if (!Calculate())
        return false;
    std::string out = "Focus Limits\n";
    out += Format("Single Camera %1.2f\n", m_dSingleCameraLimit);
    out += Format("Camera Transition %1.2f\n", m_dCameraTransitionLimit);
    out += "\n";
    const int cameras = CameraCount();
    for (int i = 0; i < cameras; ++i) {
        const char* verdict = IsCameraFocusOk(i) ? "OK" : "Failed";
        if (detail)
            out += Format("Camera %c: %3.2f %s\n\nHeight\tIndex\tWidth\n%d\t%d\t%d\n%d\t%d\t%d\n", CameraLetter(i),
                          m_dCameraFocus[i], verdict, m_iMinAmplitude[i], m_iMinPosition[i], m_iMinWidth[i],
                          m_iMaxAmplitude[i], m_iMaxPosition[i], m_iMaxWidth[i]);
        else
            out += Format("Camera %c: %3.2f %s\n", CameraLetter(i), m_dCameraFocus[i], verdict);
        // A transition line stands between two neighbours, so none follows the last camera.
        if (i + 1 < cameras)
            out += Format("\nTrans %c/%c: %3.2f %s\n\n", CameraLetter(i), CameraLetter(i + 1), m_dTransitionFocus[i],
                          IsTransitionFocusOk(i) ? "OK" : "Failed");
    }
    m_strText = out;
    text = std::move(out);
    return true;
}

// An index out of range counts as failed instead of reading past the array.
bool CFocusTest::IsCameraFocusOk(int camera) const
{
    if (camera < 0 || camera >= kCameras)
        return false;
    return m_dCameraFocus[camera] >= m_dSingleCameraLimit - kTolerance;
}

bool CFocusTest::IsTransitionFocusOk(int transition) const
{
    if (transition < 0 || transition >= kTransitions)
        return false;
    return m_dTransitionFocus[transition] >= m_dCameraTransitionLimit - kTolerance;
}

// The transition returned is the one from this camera to the next. An index without a camera or
// transition yields 0 for that value, while the limit is always filled in.
void CFocusTest::GetFocusValues(int camera, double& cameraValue, double& singleLimit, double& transitionValue) const
{
    singleLimit = m_dSingleCameraLimit;
    cameraValue = camera >= 0 && camera < kCameras ? m_dCameraFocus[camera] : 0.0;
    transitionValue = camera >= 0 && camera < kTransitions ? m_dTransitionFocus[camera] : 0.0;
}
