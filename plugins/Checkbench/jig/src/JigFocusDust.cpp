// The jig's judgement of what it scanned: the flat-field corrected focus
// line, the focus and MTF of every camera, the focus curve the jig controls
// draw, and the dust particles of the two dust scans.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Sharedstate/Logger.h"
#include "camera/FocusTest.h"
#include "checkbench/jig/CisJigTest.h"
#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"
#include "statistics/Statistics.h"

namespace qln::checkbench {

namespace {

constexpr int kFocusAreaNotFound = 1031;
constexpr int kDustDetected = 1102;
// Lies below 255, so a focus pixel brighter than the white reference keeps some headroom: one 10
// percent above the white-to-black range becomes 220 instead of being clipped.
constexpr double kFlatFieldTarget = 200.0;
constexpr double kDustScale = 200.0;
constexpr double kMtfByteScale = 200.0;

// These four stand in only where the host gives no parameters or a limit that is not above 0, and
// only through the Get...Limit methods. The checks inside AnalyseFocus compare with the host's own
// figures and do not use them.
constexpr double kDefaultMtfLimit = 0.5;
constexpr double kDefaultHomogenityLimit = 0.7;
constexpr double kDefaultTransitionLimit = 0.8;
constexpr double kDefaultThirdLimit = 0.1;

// Colour 3 is the gray channel of a gray scanner.
constexpr const char* kColourLetters[4] = {"R", "G", "B", "Y"};
constexpr const char* kCameraLetters[8] = {"A", "B", "C", "D", "E", "F", "G", "H"};

// Grows an array but does not shrink it. A new array starts at zero and the old content is lost;
// an array that is wide enough keeps its content, so a caller that needs fresh values must clear
// it.
template <class T>
void Ensure(std::unique_ptr<T[]>& array, int& made, int width)
{
    if (!array || made < width) {
        array = std::make_unique<T[]>(static_cast<size_t>(width));
        made = width;
    }
}

// All arrays of a group as wide as the widest line asked for.
template <class T, size_t N>
void EnsureAll(std::unique_ptr<T[]> (&arrays)[N], int& made, int width)
{
    // One width is kept for the whole group, so a single missing array makes the stored width
    // worthless and all of them are made again.
    const bool missing = std::any_of(std::begin(arrays), std::end(arrays), [](const auto& a) { return !a; });
    if (!missing && made >= width)
        return;
    for (auto& a : arrays)
        a = std::make_unique<T[]>(static_cast<size_t>(width));
    made = width;
}

// The cap of 8 matches the arrays indexed by camera here: the letters, the first and last pixels.
// No scanner counts as no camera, so the loops over cameras simply do not run.
int Cameras(CScanner* scanner) { return scanner != nullptr ? std::clamp(scanner->GetCameraCount(), 0, 8) : 0; }

// A limit of 0 or less counts as not set; a NaN also takes the fallback, because the comparison is
// false for it.
double HostLimitOr(double limit, double fallback) { return limit > 0.0 ? limit : fallback; }

}  // namespace

// Maps black to 0 and white to the target, then clips to a byte. With black 10, white 210 and
// target 200 a focus value of 110 gives 100 * 200 / 200 = 100. FlatFieldPicture repeats this rule
// for whole pictures, so a change here has to be made there too.
uint8_t FlatFieldByte(double focus, double black, double white, double target)
{
    // Without contrast the division is impossible; the pixel becomes full white only if it is
    // brighter than the reference.
    if (white == black)
        return focus > white ? 255 : 0;
    // Multiplied before dividing. FlatFieldPicture keeps the same order so that both give the same
    // byte.
    double v = (focus - black) * target / (white - black);
    v = std::min(v, 255.0);
    v = std::max(v, 0.0);
    return static_cast<uint8_t>(RoundToInt(v));
}

// Expects tightly packed lines of three bytes per pixel, in and out, and references at least width
// columns long. The first lines of the input are corrected one for one, so in and out may be the
// same buffer.
void FlatFieldPicture(const uint8_t* in, uint8_t* out, int width, int lines, const uint8_t* const black[3],
                      const uint8_t* const white[3], const double target[3])
{
    if (in == nullptr || out == nullptr || width <= 0 || lines <= 0)
        return;
    // Per colour and column the black, the target and white - black, and the
    // value in the same order of operations as FlatFieldByte, so that every
    // byte is the one the single-value rule gives (a precomputed quotient
    // would round some halves the other way).
    const size_t row = static_cast<size_t>(width) * 3;
    std::vector<double> offset(row);
    std::vector<double> gain(row);
    std::vector<double> range(row);
    // Index i runs over bytes, not pixels: i = 7 is colour 1 of column 2. The references are
    // stored per colour, so they are interleaved once here and each picture line can then be
    // walked straight through.
    for (size_t i = 0; i < row; ++i) {
        const int c = static_cast<int>(i % 3);
        const size_t x = i / 3;
        offset[i] = black[c][x];
        gain[i] = target[c];
        range[i] = static_cast<double>(white[c][x]) - black[c][x];
    }
    for (int y = 0; y < lines; ++y) {
        const uint8_t* from = in + row * static_cast<size_t>(y);
        uint8_t* to = out + row * static_cast<size_t>(y);
        for (size_t i = 0; i < row; ++i) {
            // The same no-contrast rule as in FlatFieldByte, decided per byte because a single
            // column of one colour can lack contrast.
            if (range[i] == 0.0) {
                to[i] = from[i] > offset[i] ? 255 : 0;
                continue;
            }
            const double v = std::max(std::min((from[i] - offset[i]) * gain[i] / range[i], 255.0), 0.0);
            // At least 0: half away from zero is half up.
            to[i] = static_cast<uint8_t>(v + 0.5);
        }
    }
}

// Fills five arrays over camera A: the lower envelope, its mean, the drawn curve, the upper
// envelope and its mean. The arrays must be at least width long and zero on entry, because 0 in an
// envelope means that no extremum was found at that pixel.
void BuildFocusCurve(const uint8_t* g, int width, int first, int last, uint8_t* const curve[5])
{
    if (g == nullptr || width <= 0)
        return;
    first = std::max(first, 0);
    last = std::min(last, width - 1);
    // An extremum needs a neighbour on both sides, so fewer than three pixels give no curve and
    // the arrays stay as they came.
    if (last - first < 2)
        return;
    uint8_t* minEnv = curve[0];
    uint8_t* minAvg = curve[1];
    uint8_t* out = curve[2];
    uint8_t* maxEnv = curve[3];
    uint8_t* maxAvg = curve[4];
    for (int x = first + 1; x < last; ++x) {
        // One comparison allows equality and the other does not, so a flat valley or peak is
        // marked once, at its last pixel. In 5, 3, 3, 6 only the second 3 is a minimum.
        if (g[x - 1] >= g[x] && g[x + 1] > g[x])
            minEnv[x] = g[x];
        if (g[x - 1] <= g[x] && g[x + 1] < g[x])
            maxEnv[x] = g[x];
    }
    // Turns the scattered extrema into a step line: each gap takes the extremum to its left. An
    // envelope without any extremum stays 0 throughout.
    for (uint8_t* env : {minEnv, maxEnv}) {
        uint8_t carried = 0;
        bool seen = false;
        for (int x = first + 1; x < last; ++x) {
            if (env[x] == 0) {
                env[x] = carried;
                continue;
            }
            // Nothing lies to the left of the first extremum, so the stretch before it is filled
            // with that first value instead of 0, which would drag the mean down at the start of
            // the range.
            if (!seen) {
                std::fill(env + first, env + x, env[x]);
                seen = true;
            }
            carried = env[x];
        }
    }
    CMovingAverage lower;
    CMovingAverage upper;
    lower.Init(kFocusCurveWindow);
    upper.Init(kFocusCurveWindow);
    constexpr int kHalf = kFocusCurveWindow / 2;
    for (int x = first + 1; x < last; ++x) {
        lower.Add(minEnv[x]);
        upper.Add(maxEnv[x]);
        // The mean is stored kHalf pixels back, because by pixel x the average has already taken
        // in the kHalf pixels to the right of that place. Near the line's start this index would
        // be negative, so nothing is written there.
        if (x - kHalf >= 0) {
            minAvg[x - kHalf] = static_cast<uint8_t>(static_cast<int>(lower.GetMean()));
            maxAvg[x - kHalf] = static_cast<uint8_t>(static_cast<int>(upper.GetMean()));
        }
    }
    // Shows how far the lower envelope departs from its own mean, ten times enlarged around a
    // middle of 100: equal gives 100, 5 above gives 150, 10 or more below gives 0, and from 16
    // above it stays at 255.
    for (int x = first + 1; x < last; ++x)
        out[x] = static_cast<uint8_t>(std::clamp(10 * (minEnv[x] - minAvg[x] + 10), 0, 255));
}

// Moves a camera's own pixel range to its place in the whole line. With offset 5000, first 10,
// last 4900 and length 10000 the result is 5010 to 9900. A range that does not fit is refused, not
// cut, and from and to are then left unchanged.
bool DustRangeInLine(int offset, int first, int last, int length, int& from, int& to)
{
    // Added in 64 bits so that large readings cannot overflow before they are checked. A negative
    // offset counts as 0.
    const int64_t a = int64_t{std::max(offset, 0)} + first;
    const int64_t b = int64_t{std::max(offset, 0)} + last;
    if (a < 0 || b >= length || a > b)
        return false;
    from = static_cast<int>(a);
    to = static_cast<int>(b);
    return true;
}

// Writes value, average and peak at line positions from to to, so these arrays are indexed like
// the line itself and must reach at least to + 1 elements. The result is the largest peak, and
// never below 0 even when every pixel lies under its average.
double DustOfRange(const double* const light[3], const double* const dark[3], const double* const white[3],
                   const double* const black[3], int from, int to, double* value, double* average, double* peak)
{
    double largest = 0.0;
    if (from > to)
        return largest;
    for (int x = from; x <= to; ++x) {
        double sum = 0.0;
        for (int c = 0; c < 3; ++c) {
            // The light-on minus light-off difference is scaled by the pixel's own contrast, so
            // bright and dim pixels compare alike. The three colours are joined as a vector
            // length: differences of 3, 4 and 0 at a range of 200 give a value of 5.
            const double range = white[c][x] - black[c][x];
            // A pixel without white-to-black contrast shows no dust.
            const double d = range != 0.0 ? (light[c][x] - dark[c][x]) * kDustScale / range : 0.0;
            sum += d * d;
        }
        value[x] = std::sqrt(sum);
    }
    // The average is local to this call, so each camera starts afresh and the level of its
    // neighbour does not leak across the seam.
    CMovingAverage mean;
    mean.Init(kDustWindow);
    for (int x = from; x <= to; ++x) {
        mean.Add(value[x]);
        average[x] = mean.GetMean();
    }
    for (int x = from; x <= to; ++x) {
        // The average already includes this pixel and those before it, but none after it. A slow
        // rise in brightness is therefore largely taken out, while a narrow particle stands above
        // it.
        peak[x] = value[x] - average[x];
        largest = std::max(largest, peak[x]);
    }
    return largest;
}

double CCisJigTest::FlatFieldTarget(int colour) const
{
    // Colours outside 0 to 2 get the fixed target, because the read white reference has three
    // entries only.
    return m_bUseReadLabValues && colour >= 0 && colour < 3 ? m_WhiteRgb[colour] : kFlatFieldTarget;
}

// Returns -1 where there is no host record or the camera number is out of range; AnalyseFocus
// takes -1 as not measured. Otherwise the weakest colour counts, for example 0.6, 0.4 and 0.7 give
// 0.4, unless the host wants green alone.
double CCisJigTest::GetCameraMtf(int camera) const
{
    if (m_pHostResults == nullptr || camera < 0 || camera >= CResults_Focus::kCameras)
        return -1.0;
    const double* mtf = m_pHostResults->MTF_Min[camera];
    if (m_pHostParameters != nullptr && m_pHostParameters->OnlyUseGreen)
        return mtf[CResults_Focus::kGreen];
    return std::min({mtf[0], mtf[1], mtf[2]});
}

double CCisJigTest::GetMtfLimit() const
{
    return m_pHostParameters != nullptr ? HostLimitOr(m_pHostParameters->LimitMtf, kDefaultMtfLimit)
                                        : kDefaultMtfLimit;
}

// A value equal to the limit passes. The limit is positive, so an unmeasured camera with -1 is not
// ok; callers that want to skip such a camera must test for -1 first.
bool CCisJigTest::IsCameraMtfOk(int camera) const { return GetMtfLimit() <= GetCameraMtf(camera); }

double CCisJigTest::GetFocusHomogenityLimit() const
{
    return m_pHostParameters != nullptr ? HostLimitOr(m_pHostParameters->LimitCamera, kDefaultHomogenityLimit)
                                        : kDefaultHomogenityLimit;
}

double CCisJigTest::GetFocusTransitionLimit() const
{
    return m_pHostParameters != nullptr ? HostLimitOr(m_pHostParameters->LimitStitchArea, kDefaultTransitionLimit)
                                        : kDefaultTransitionLimit;
}

double CCisJigTest::GetThirdFocusLimit() const
{
    return m_pHostParameters != nullptr ? HostLimitOr(m_pHostParameters->FurtherLimit, kDefaultThirdLimit)
                                        : kDefaultThirdLimit;
}

// Needs the black, white and focus lines of earlier scans, each at least as wide as the picture.
// The corrected line feeds both the measurement per colour and the curve; the picture itself is
// then analysed by AnalyseMtfPicture, whose code becomes the result of the step.
QlnResult CCisJigTest::AnalyseFocus()
{
    const int width = m_Picture.m_iWidth;
    // The shortest of the three lines decides, since the correction below reads all of them at the
    // same column.
    const int have = std::min({m_LineLength[kJigBlack], m_LineLength[kJigWhite], m_LineLength[kJigFocus]});
    if (width <= 0 || have < width || !m_pLineByte[kJigBlack][0] || !m_pLineByte[kJigWhite][0] ||
        !m_pLineByte[kJigFocus][0]) {
        Log_Msg_Int("AnalyseFocus: no line data for the picture width", width);
        const QlnResult result = SetFirstError(ToQlnResult(kFocusAreaNotFound));
        // The host must not read the code 0 of a reset record.
        if (m_pHostResults != nullptr)
            m_pHostResults->m_iResult = static_cast<int32_t>(result);
        return result;
    }
    // 1. The corrected focus line per colour.
    EnsureLineArrays(kJigFocusAdjusted, width);
    m_LineLength[kJigFocusAdjusted] = width;
    for (int c = 0; c < 3; ++c) {
        const double target = FlatFieldTarget(c);
        const uint8_t* b = m_pLineByte[kJigBlack][c].get();
        const uint8_t* w = m_pLineByte[kJigWhite][c].get();
        const uint8_t* f = m_pLineByte[kJigFocus][c].get();
        uint8_t* out = m_pLineByte[kJigFocusAdjusted][c].get();
        for (int x = 0; x < width; ++x)
            out[x] = FlatFieldByte(f[x], b[x], w[x], target);
    }
    // 2. and 3. The measurement works on m_ContScan's buffers.
    if (!m_pFocusTest) {
        // Made once and kept for later calls. It works on m_ContScan, so that object's buffers and
        // scanner have to be filled in again before each Calculate.
        m_pFocusTest = std::make_unique<CFocusTest>(m_pScanner, &m_ContScan);
        m_pFocusTest->SetAltSettings();
    }
    m_ContScan.m_ptrScanner = m_pScanner;
    m_ContScan.AllocateLineBuffers(width);
    std::memcpy(m_ContScan.m_pRed.get(), m_pLineByte[kJigFocusAdjusted][0].get(), static_cast<size_t>(width));
    std::memcpy(m_ContScan.m_pGreen.get(), m_pLineByte[kJigFocusAdjusted][1].get(), static_cast<size_t>(width));
    std::memcpy(m_ContScan.m_pBlue.get(), m_pLineByte[kJigFocusAdjusted][2].get(), static_cast<size_t>(width));
    // The start and stop pixels are found along the picture's cameras: the
    // description comes first.
    m_ContScan.m_Pic.CopyDescription(m_Picture);
    if (m_Picture.m_iLength > 0) {
        // A failed allocation is only logged: the measurement goes on with the line buffers filled
        // above.
        try {
            m_ContScan.m_Pic.Alloc(m_Picture.m_iLength);
        } catch (...) {
            Log_Msg_Int("AnalyseFocus: no memory for the picture bytes", m_Picture.m_iLength);
        }
    }
    // Without a scanner there are no start and stop pixels: no camera is
    // measured.
    if (m_ContScan.m_ptrScanner != nullptr) {
        m_ContScan.CIS_ReadStartStop();
    } else {
        std::fill(std::begin(m_ContScan.m_iFirstPixel), std::end(m_ContScan.m_iFirstPixel), 0);
        std::fill(std::begin(m_ContScan.m_iLastPixel), std::end(m_ContScan.m_iLastPixel), 0);
    }

    // 4. Focus per colour.
    const int cameras = Cameras(m_pScanner);
    if (m_Picture.m_iReceived > 0) {
        const int selector = m_ContScan.m_eColor;
        const bool gray = selector == QLN_COLOR_GRAY;
        // A gray scan makes one turn with h = 3, which lands in the fourth column of the results
        // and takes the letter Y; a colour scan makes three turns, 0 to 2.
        for (int h = gray ? 3 : 0; h < (gray ? 4 : 3); ++h) {
            m_ContScan.m_eColor = gray ? QLN_COLOR_GRAY : h;
            if (m_bUseReadLabValues && h < 3) {
                // Adding 0.5 before the cut rounds to the nearest whole level, so 12.6 becomes 13.
                // The read references cover three colours, hence the test for h below 3.
                m_pFocusTest->m_iScaleLow = static_cast<int>(m_BlackRgb[h] + 0.5);
                m_pFocusTest->m_iScaleHigh = static_cast<int>(m_WhiteRgb[h] + 0.5);
            }
            if (!m_pFocusTest->Calculate()) {
                SetFirstError(ToQlnResult(kFocusAreaNotFound));
            } else {
                for (int k = 0; k < cameras; ++k) {
                    const double focus = m_pFocusTest->m_dCameraFocus[k];
                    // Cameras beyond the transition table get -1 instead of a read past its end.
                    const double transition =
                        k < CFocusTest::kTransitions ? m_pFocusTest->m_dTransitionFocus[k] : -1.0;
                    // Brings the amplitude from the corrected byte scale to a fraction: 100 gives
                    // 0.5.
                    const double mtf = m_pFocusTest->m_MinAmplitudeByte[k] / kMtfByteScale;
                    m_Results.Focus_Homogenity[k][h] = focus;
                    m_Results.Focus_Transition[k][h] = transition;
                    m_Results.MTF_Min[k][h] = mtf;
                    if (m_pHostParameters == nullptr)
                        continue;
                    // Fails only when the limit is above the value, so an equal value passes. The
                    // failure is entered and logged, but the loop goes on, and all cameras and
                    // colours are still measured and stored.
                    auto check = [&](bool on, double limit, double value, int code, const char* name) {
                        if (!on || !(limit > value))
                            return;
                        SetFirstError(ToQlnResult(code));
                        Log_Msg_Int("Camera", k);
                        Log_Msg_Int("Color", h);
                        Log_Msg_Double(name, value);
                        Log_Msg_Double(std::string(name) + "_Limit", limit);
                    };
                    check(m_bTestFocusHomogenity, m_pHostParameters->LimitCamera, focus, kErrorFocusCameraLimit,
                          "Focus_Homogenity");
                    // A transition lies between a camera and the next one, so the last camera has
                    // none to judge.
                    check(m_bTestFocusTransition && k < cameras - 1, m_pHostParameters->LimitStitchArea, transition,
                          kErrorFocusStitchAreaLimit, "Focus_Transition");
                    check(m_bTestMTFMin, m_pHostParameters->LimitMtf, mtf, kErrorFocusMtfLimit, "MTF_Min");
                }
            }
            // Written inside the colour loop because the lists live in m_pFocusTest, which the
            // next colour uses again.
            if (m_pHostParameters != nullptr && m_pHostParameters->SaveScans) {
                for (int k = 0; k < cameras; ++k) {
                    const int range = m_pFocusTest->m_iScaleHigh - m_pFocusTest->m_iScaleLow;
                    const char* colour = kColourLetters[h];
                    const char* camera = kCameraLetters[k];
                    const auto& peaks = m_pFocusTest->m_PeakLists[static_cast<size_t>(k)];
                    const auto& valleys = m_pFocusTest->m_ValleyLists[static_cast<size_t>(k)];
                    const auto& ranges = m_pFocusTest->m_AmplitudeLists[static_cast<size_t>(k)];
                    const auto& mtfs = m_pFocusTest->m_NormalisedLists[static_cast<size_t>(k)];
                    AppendResultLine("Focus - Max Dynamic Range", colour, camera, &range, 1);
                    AppendResultLine("Focus - Local Maximas", colour, camera, peaks.data(),
                                     static_cast<int>(peaks.size()));
                    AppendResultLine("Focus - Local Minimas", colour, camera, valleys.data(),
                                     static_cast<int>(valleys.size()));
                    AppendResultLine("Focus - Local Dynamic Range", colour, camera, ranges.data(),
                                     static_cast<int>(ranges.size()));
                    AppendResultLine("Focus - Local MTFs", colour, camera, mtfs.data(),
                                     static_cast<int>(mtfs.size()));
                }
            }
            m_Results.m_iResult = m_Result;
        }
        // The loop used the selector to choose the colour to measure; later users of m_ContScan
        // must find the scan's own setting again.
        m_ContScan.m_eColor = selector;
    }
    // Kept aside because step 7 assigns m_Result anew. Without this copy a camera that failed its
    // limits above would no longer cause the files to be saved.
    const QlnResult measured = m_Result;

    // 6. The focus curve over camera A.
    int firsts[8] = {}, lasts[8] = {};
    if (cameras > 0) {
        if (const int read = m_pScanner->ReadCameraPixelRanges(firsts, lasts, cameras); read != 0)
            SetFirstError(static_cast<QlnResult>(read));
    }
    EnsureAll(m_pFocusCurve, m_iCurveWidth, width);
    // The envelopes are found afresh: an old module's extrema must not be
    // carried into this one's curve.
    for (auto& a : m_pFocusCurve)
        std::fill(a.get(), a.get() + m_iCurveWidth, uint8_t{0});
    if (cameras > 0) {
        uint8_t* const curve[5] = {m_pFocusCurve[0].get(), m_pFocusCurve[1].get(), m_pFocusCurve[2].get(),
                                   m_pFocusCurve[3].get(), m_pFocusCurve[4].get()};
        if (firsts[0] < 0 || lasts[0] >= width)
            Log_Msg_Int("AnalyseFocus: camera A's range is cut to the line, last", lasts[0]);
        // The green buffer was filled with the corrected line in step 2, so the curve shows
        // corrected and not raw values. BuildFocusCurve itself cuts the range to the line.
        BuildFocusCurve(m_ContScan.m_pGreen.get(), width, firsts[0], lasts[0], curve);
    }

    // 7. The step reports the focus-line analysis.
    m_Result = AnalyseMtfPicture();

    // 5. Saved on failure, judged on this step's values.
    bool failed = measured != 0 || m_Result != 0;
    // The focus-line analysis measures camera A's area only: the cameras it
    // left at "not measured" are not judged.
    for (int k = 0; k < cameras; ++k)
        failed = failed || (GetCameraMtf(k) != -1.0 && !IsCameraMtfOk(k));
    // Has to follow step 7: GetCameraMtf reads MTF_Min from the host record, and AnalyseMtfPicture
    // hands that same record to ExtractData as its table.
    if (failed && m_pHostParameters != nullptr && m_pHostParameters->FlagA)
        SaveConFiles();

    // 8.
    if (m_bUseCalibrationSheet && m_ContScan.m_ptrScanner != nullptr)
        m_ContScan.m_ptrScanner->LoadPaperAndWait();
    return m_Result;
}

// Corrects the whole picture, cuts out camera A and lets m_FocusCheck measure it. Every way out
// goes through report, so the host record carries the same code that the caller gets.
QlnResult CCisJigTest::AnalyseMtfPicture()
{
    const bool save = m_pHostParameters != nullptr && m_pHostParameters->SaveScans;
    // The host reads the record's code: a step that ends early must not
    // leave the code 0 of a reset record.
    auto report = [this](QlnResult result) {
        if (m_pHostResults != nullptr)
            m_pHostResults->m_iResult = static_cast<int32_t>(result);
        return result;
    };
    if (save)
        SaveFocusPicture("PicMTF_Raw.tif", m_Picture);
    const int width = m_Picture.m_iWidth;
    // The line count comes from HeldLines, and the corrected picture is made and walked with this
    // number, not with the height in the description.
    const int lines = HeldLines(m_Picture);
    if (width <= 0 || lines <= 0 || m_LineLength[kJigBlack] < width || m_LineLength[kJigWhite] < width)
        return report(ToQlnResult(kFocusAreaNotFound));
    CPicture corrected;
    if (!corrected.AllocBlank(width, lines, m_Picture.m_iResolution, m_Picture.m_PicData)) {
        Log_Msg_Int("AnalyseMtfPicture: no corrected picture of lines", lines);
        return report(ToQlnResult(kFocusAreaNotFound));
    }
    corrected.m_iHeight = lines;
    std::copy(std::begin(m_Picture.m_BiC), std::end(m_Picture.m_BiC), corrected.m_BiC);
    corrected.m_bNoCameraPixelInfo = m_Picture.m_bNoCameraPixelInfo;
    {
        const uint8_t* black[3];
        const uint8_t* white[3];
        double targets[3];
        for (int c = 0; c < 3; ++c) {
            black[c] = m_pLineByte[kJigBlack][c].get();
            white[c] = m_pLineByte[kJigWhite][c].get();
            targets[c] = FlatFieldTarget(c);
        }
        FlatFieldPicture(m_Picture.m_Buffer, corrected.m_Buffer, width, lines, black, white, targets);
    }
    // AllocBlank is followed by direct writing into the buffer, so the received count is set by
    // hand to mark the picture as full.
    corrected.m_iReceived = corrected.m_iLength;
    if (save)
        SaveFocusPicture("PicMTF_Raw_Adjusted.tif", corrected);

    CPicture& mtf = m_FocusCheck.m_pictureFocus;
    // Without a scanner, or on one that reports no camera, there is no
    // camera A whose area could be analysed.
    if (Cameras(m_pScanner) == 0) {
        Log_Msg("AnalyseMtfPicture: no camera A to analyse");
        return report(ToQlnResult(kFocusAreaNotFound));
    }
    const int start = m_pScanner->GetCameraStartPixel(0);
    const int stop = m_pScanner->GetCameraStopPixel(0);
    if (!mtf.CopyArea(corrected, 0, start, stop + 1, lines - 1))
        return report(ToQlnResult(kFocusAreaNotFound));
    // The cut-out still needs a camera layout of its own: the entries are bytes per line, so
    // camera A gets the full line width times the bytes per pixel and the other seven get 0.
    for (int c = 1; c < 8; ++c)
        mtf.m_BiC[c] = 0;
    mtf.m_BiC[0] = mtf.m_iWidth * mtf.GetBytesPerPixel();
    if (save)
        SaveFocusPicture("PicMTF.tif", mtf);

    // The MTF picture holds camera A only: the analysis counts one camera,
    // not the scanner's, whose other cameras would find no pattern.
    m_FocusCheck.m_ptrScanner = nullptr;
    m_FocusCheck.m_iCamerasWithoutScanner = 1;
    m_FocusCheck.m_bOnlyGreen = m_pHostParameters != nullptr && m_pHostParameters->OnlyUseGreen;
    // Without host parameters the limits in m_FocusCheck stay at what they were before.
    if (m_pHostParameters != nullptr) {
        m_FocusCheck.m_dLimitCamera = m_pHostParameters->LimitCamera;
        m_FocusCheck.m_dLimitStitchArea = m_pHostParameters->LimitStitchArea;
        m_FocusCheck.m_dLimitMtf = m_pHostParameters->LimitMtf;
    }
    m_FocusCheck.ResetFailCounts();
    // The picture is corrected to black 0 and white at the target: those are
    // its levels unless the read references give a range of their own.
    double white[3], black[3];
    for (int c = 0; c < 3; ++c) {
        // A reference pair is used only if it spans a range. White 190 and black 12 are taken as
        // they are; when both are 0 and lab values are off, the levels become 200 and 0.
        const bool own = m_WhiteRgb[c] > m_BlackRgb[c];
        white[c] = own ? m_WhiteRgb[c] : FlatFieldTarget(c);
        black[c] = own ? m_BlackRgb[c] : 0.0;
        // With lab values switched on, FlatFieldTarget can itself return a white of 0, which would
        // leave an empty range; the fixed levels replace it.
        if (!(white[c] > black[c]))
            white[c] = kFlatFieldTarget, black[c] = 0.0;
    }
    m_FocusCheck.m_SheetInfo.SetReferenceRgb(true, white, black);
    if (const int setup = m_FocusCheck.Setup(); setup != 0)
        return report(static_cast<QlnResult>(setup));
    // The means land in the host record's tables: index 2 is
    // Focus_Homogenity, 34 Focus_Transition, 98 MTF_Min.
    // The record has a virtual base, so offsetof is only conditionally
    // supported (gcc warns); both compilers give the layout the check needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(CResults_Focus, Focus_Homogenity) == 2 * sizeof(double));
    static_assert(offsetof(CResults_Focus, MTF_Min) == 98 * sizeof(double));
#pragma GCC diagnostic pop
    static_assert(sizeof(CResults_Focus) >= CCheckFocus::kMeansTableSize * sizeof(double));
    // The record is handed over as a plain row of doubles. The assertions above tie the indexes to
    // the fields, so moving or adding a field stops the build instead of sending means to the
    // wrong place.
    m_FocusCheck.m_pMeansTable =
        m_pHostResults != nullptr ? reinterpret_cast<double*>(reinterpret_cast<unsigned char*>(m_pHostResults))
                                  : nullptr;
    return report(static_cast<QlnResult>(m_FocusCheck.ExtractData()));
}

// Runs once per dust pass on the four stored lines. Every pass updates the maximum, but only the
// last one decides whether dust was found.
QlnResult CCisJigTest::AnalyseDust()
{
    // Counted before any early return, so a pass without usable data still uses up one of the
    // repeats. ScanDustAndAnalyse tells the first pass by this counter being 0.
    ++m_iDustPass;
    const int width = m_Picture.m_iWidth;
    const int cameras = Cameras(m_pScanner);
    int firsts[8] = {}, lasts[8] = {};
    int read = 0;
    if (m_pScanner != nullptr)
        read = m_pScanner->ReadCameraPixelRanges(firsts, lasts, std::max(cameras, 1));
    SetFirstError(static_cast<QlnResult>(read));
    m_dDustMax = 0.0;
    if (cameras <= 0)
        return static_cast<QlnResult>(read);
    const int types[4] = {kJigBlackWithLight, kJigBlackWithoutLight, kJigWhite, kJigBlack};
    int length = width;
    for (const int t : types) {
        // The shortest of the four lines limits the analysis, and one missing line makes it 0,
        // which ends the pass below.
        length = std::min(length, m_LineLength[t]);
        if (!m_pLineDouble[t][0])
            length = 0;
    }
    if (length <= 0) {
        Log_Msg_Int("AnalyseDust: no line data of the four scans, width", width);
        return SetFirstError(ToQlnResult(kFocusAreaNotFound));
    }
    Ensure(m_pMask, m_iMaskWidth, length);
    m_Result = 0;
    EnsureAll(m_pDust, m_iDustWidth, length);
    // A camera skipped below would otherwise still show the dust curve of an earlier pass.
    for (auto& a : m_pDust)
        std::fill(a.get(), a.get() + m_iDustWidth, 0.0);
    m_ContScan.ClearMarkers();
    const double* light[3];
    const double* dark[3];
    const double* white[3];
    const double* black[3];
    for (int c = 0; c < 3; ++c) {
        light[c] = m_pLineDouble[kJigBlackWithLight][c].get();
        dark[c] = m_pLineDouble[kJigBlackWithoutLight][c].get();
        white[c] = m_pLineDouble[kJigWhite][c].get();
        black[c] = m_pLineDouble[kJigBlack][c].get();
    }
    const bool last = m_iDustPass == m_iDustRepeatScans;
    for (int i = 0; i < cameras; ++i) {
        int a = 0, b = 0;
        // The scanner reports pixels within a camera, while the arrays run over the whole line;
        // the widths of the cameras before this one give the offset.
        if (!DustRangeInLine(m_Picture.SumCameraPixels(i - 1), firsts[i], lasts[i], length, a, b)) {
            Log_Msg_Int("AnalyseDust: camera range outside the line, camera", i);
            continue;
        }
        // Taken over the cameras, so the value logged below is the maximum so far and the last log
        // line of a pass holds the maximum of the line.
        m_dDustMax = std::max(m_dDustMax, DustOfRange(light, dark, white, black, a, b, m_pDust[0].get(),
                                                      m_pDust[1].get(), m_pDust[2].get()));
        // A peak must exceed the limit; one exactly at it passes. Every such pixel gets a marker
        // when there is a marker buffer, not just the first.
        if (last)
            for (int x = a; x <= b; ++x)
                if (m_pDust[2][x] > m_iDetectDustLimit) {
                    m_bDustFailed = true;
                    m_Result = ToQlnResult(kDustDetected);
                    if (m_ContScan.m_bufferMarker)
                        m_ContScan.SetMarker(x, 1);
                }
        Log_Msg_Double("Dust max", m_dDustMax);
        m_pMask[a] = 5;
        m_pMask[b] = 5;
    }
    return m_Result;
}

// Makes the focus scan only. The black and white lines must already be there, or AnalyseFocus ends
// with an error for want of line data.
QlnResult CCisJigTest::ScanFocusAndAnalyse()
{
    const QlnResult scanned = DoE0Scan(kJigFocus);
    if (scanned != 0)
        return SetFirstError(scanned);
    return AnalyseFocus();
}

QlnResult CCisJigTest::ScanDustAndAnalyse()
{
    // The light-off scan is made once; the later passes rescan only with
    // the light on.
    // A scan that failed without storing its code (a grab without lines)
    // must not be reported as a pass.
    if (m_iDustPass == 0)
        if (const QlnResult scanned = DoE0Scan(kJigBlackWithoutLight); scanned != 0)
            return m_Result != 0 ? m_Result : scanned;
    // Without a stored code the scan's own code is returned. The pass counter has not moved at
    // this point, so when the first pass fails here, the next call makes the light-off scan again.
    if (const QlnResult scanned = DoE0Scan(kJigBlackWithLight); scanned != 0)
        return m_Result != 0 ? m_Result : scanned;
    m_Result = AnalyseDust();
    return m_Result;
}

namespace {

// The step is a template argument, so each instance can be wrapped by a plain thread function
// taking one pointer. The thread's own return value is always 0; the outcome travels in the block.
template <QlnResult (CCisJigTest::*Step)()>
unsigned RunJigStep(void* raw)
{
    auto* block = static_cast<StepThreadBlock*>(raw);
    block->result = block->test != nullptr ? static_cast<int32_t>((block->test->*Step)())
                                           : static_cast<int32_t>(ToQlnResult(1066));
    // The result is written first and the flag released after it, so a waiting thread that reads
    // busy as false with acquire order also sees the result. This is the last access to the block.
    block->busy.store(false, std::memory_order_release);
    return 0;
}

}  // namespace

unsigned ThreadFocus(void* block) { return RunJigStep<&CCisJigTest::ScanFocusAndAnalyse>(block); }

unsigned ThreadDust(void* block) { return RunJigStep<&CCisJigTest::ScanDustAndAnalyse>(block); }

}  // namespace qln::checkbench
