// The light-profile chains on strips scanned from the network scanner
// emulator (camera window, every camera side by side) of a calibration sheet
// with specks and scratches: the cleaned profile follows the sensor's truth
// (the optical model's noise-free level on a sheet without defects), not the
// defects on the sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsBasicCalibration.h"
#include "scanner/Scan.h"

namespace {

using namespace qlnemu;

// The result of error 306 (the combination cannot find the image pixels).
constexpr int kBadCameraRanges = static_cast<int>(0x84370132u);

class LightProfileEmulator : public qlntest::EmulatorStationTest, public ::testing::WithParamInterface<const char*> {
protected:
    void Start(bool defects)
    {
        StartStation("QLNEMU-LIGHTPROF", "LPR000000001", [&](ScannerSettings& s) {
            ASSERT_TRUE(ApplyOpticsPreset(GetParam(), s));
            s.optics.sheetDefects = defects;
        });
        HookLibrary("lightprofile.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        m_s.m_bUse_CIS_LightOff = false;
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        m_model = m_emulator->OpticalModel(0);
        ASSERT_NE(m_model, nullptr);
        m_dpi = m_model->Config().opticalDpi;
    }
    // A camera-window strip of `length` inches from paper row y.
    void ScanStrip(CPicture& pic, double y, double length, int kind)
    {
        CScan scan;
        scan.m_ptrScanner = &m_s;
        scan.m_ptrPic = &pic;
        ASSERT_EQ(scan.Scan(0, y, m_model->WidthInch(), length, m_dpi, kind, false, 255, 0, 50, 0xE0, 1.0, 0, 0, -1),
                  0);
        ASSERT_EQ(pic.m_iWidth, TotalPixels());
        ASSERT_GT(pic.m_iHeight, 20);
        ASSERT_EQ(pic.IsRGB(), kind == 3) << "picture of " << pic.m_iWidth << " x " << pic.m_iHeight;
    }
    int TotalPixels() const
    {
        int total = 0;
        for (int c = 0; c < m_model->Config().cameras; ++c)
            total += m_model->PixelCount(c, m_dpi);
        return total;
    }
    // The noise-free levels of every element on the same sheet without
    // defects, at paper row y.
    std::vector<double> Truth(double y, bool colour) const
    {
        optics::SheetOptions clean;
        clean.calibrationOverhangInch = -m_model->Sheet()->PaperLeft();  // the same paper, beyond the scanner too
        const optics::COpticalModel truth(m_model->Config(),
                                          optics::CSheet::Make(optics::SheetKind::Calibration, m_model->WidthInch(), clean));
        const optics::SensorState state = m_emulator->OpticalState(0);
        optics::LineRequest request;
        request.cameraMode = true;
        request.colour = colour;
        request.dpiX = request.dpiY = m_dpi;
        request.row = y;
        std::vector<double> levels;
        for (int c = 0; c < m_model->Config().cameras; ++c)
            for (int p = 0; p < m_model->PixelCount(c, m_dpi); ++p)
                for (int k = 0; k < (colour ? 3 : 1); ++k)
                    levels.push_back(truth.Level(state, c, colour ? k : 3, p, request));
        return levels;
    }
    // Elements of the cameras' light areas, `margin` pixels inside.
    std::vector<int> LightElements(int channels, int margin) const
    {
        std::vector<int> elements;
        int first = 0;
        for (int c = 0; c < m_model->Config().cameras; ++c) {
            const auto layout = m_model->Layout(c, m_dpi);
            for (int p = layout.light.first + margin; p < layout.light.second - margin; ++p)
                for (int k = 0; k < channels; ++k)
                    elements.push_back((first + p) * channels + k);
            first += layout.pixels;
        }
        return elements;
    }
    std::shared_ptr<const optics::COpticalModel> m_model;
    int m_dpi = 300;
};

TEST_P(LightProfileEmulator, WhiteChainFollowsTheTruthNotTheSpecks)
{
    Start(true);
    const auto defects = m_model->Sheet()->Defects();
    ASSERT_FALSE(defects.empty());
    // A strip over the white patch, rows 8.2 to 9.2 for the even cameras;
    // the odd ones see it an inch later or earlier, still on white.
    const double y = 8.2;
    const double length = 1.0;
    CPicture pic;
    ScanStrip(pic, y, length, 3);

    qln::worker::CalibrateBasicParameters settings;
    CResults_BasicCalibration results;
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.SetOutputFolder(m_root.sub("out"));
    cal.m_ptrSettings = &settings;
    cal.m_ptrResults = &results;
    cal.m_bWhiteProfile = true;
    cal.m_sProfileName = "White";
    cal.m_iAreaBufferLength = pic.m_iWidth;
    const size_t n = static_cast<size_t>(pic.m_iWidth) * 3;

    // The profile without the scratch filter: where it is off by more than a
    // level, a defect lies under the column.
    CPicture raw;
    ASSERT_TRUE(raw.Copy(pic));
    std::vector<int32_t> unfiltered(n);
    int32_t scale = 0;
    ASSERT_EQ(cal.CalcLightProfile(true, raw, unfiltered.data(), &scale), 0);

    std::vector<int32_t> profile(n);
    ASSERT_EQ(cal.WhiteLightProfileScanRemoveScratches(pic, 10), 0);
    ASSERT_EQ(cal.CalcLightProfile(true, pic, profile.data(), &scale), 0);
    ASSERT_EQ(scale, 100);
    ASSERT_EQ(cal.LightProfileRemoveColoredStribes(pic, profile.data(), &scale), 0);
    // The coloured-stripe step judges a pixel by its camera's colour balance;
    // a sensor whose own pixels differ in balance by more than its limit loses
    // them too, and their filled values follow the neighbours, not the pixel.
    std::vector<bool> colourRemoved(n);
    for (size_t e = 0; e < n; ++e)
        colourRemoved[e] = profile[e] < 0 && unfiltered[e] >= 0;
    ASSERT_EQ(cal.LightProfileRemoveLevelStribes(pic, profile.data(), &scale), 0);
    ASSERT_EQ(cal.LightProfileAddMissingValues(pic, profile.data(), &scale), 0);

    const auto truth = Truth(y + length / 2, true);
    ASSERT_EQ(truth.size(), n);
    int underDefects = 0;
    int judged = 0;
    int balanceRemoved = 0;
    for (int e : LightElements(3, 8)) {
        if (colourRemoved[static_cast<size_t>(e - e % 3)]) {
            ++balanceRemoved;
            continue;
        }
        ++judged;
        const double t = truth[static_cast<size_t>(e)];
        const double before = unfiltered[static_cast<size_t>(e)] / 100.0;
        const bool defect = std::fabs(before - t) > 1.0;
        underDefects += defect;
        const double error = std::fabs(profile[static_cast<size_t>(e)] / 100.0 - t);
        ASSERT_LE(error, defect ? 2.0 : 1.0)
            << GetParam() << " element " << e << " truth " << t << " unfiltered " << before << " cleaned "
            << profile[static_cast<size_t>(e)] / 100.0;
    }
    EXPECT_GT(underDefects, 0) << "the strip crosses no speck";
    // Nearly every element is judged.
    EXPECT_LT(balanceRemoved, judged / 50) << GetParam();
    std::cout << GetParam() << ": " << judged << " elements within the limits, " << underDefects
              << " of them under a defect; " << balanceRemoved << " taken out by the colour balance\n";
}

TEST_P(LightProfileEmulator, DustReductionKeepsTheScratchesOutOfTheBlackSums)
{
    Start(true);
    // A scratch on the black patch, seen by a camera of the leading row
    // (the staggered ones see the sheet an inch away).
    const auto defects = m_model->Sheet()->Defects();
    const optics::SheetShape* scratch = nullptr;
    const double pitch = m_model->Config().cameraInch;
    auto leading = [&](double x) { return m_model->Stagger(static_cast<int>(x / pitch)) == 0.0; };
    for (const auto& d : defects)
        if (d.what == "scratch" && leading(d.x0) && leading(d.x1) && std::min(d.y0, d.y1) > 11.2 &&
            std::max(d.y0, d.y1) < 15.8) {
            scratch = &d;
            break;
        }
    ASSERT_NE(scratch, nullptr);
    // An area strip of half an inch (150 lines at 300 dpi) around it.
    const double length = 0.5;
    const double y = (scratch->y0 + scratch->y1) / 2 - length / 2;

    // The sums of a strip: plain column sums and those of the dust reduction.
    auto sums = [&](std::vector<int32_t>& plain, std::vector<int32_t>& reduced, int& lines) {
        CPCAidedBasicCalibration cal(&m_s, 0);
        cal.SetOutputFolder(m_root.sub("out"));
        ScanStrip(cal.m_Pic, y, length, 3);
        lines = cal.m_Pic.m_iHeight;
        const size_t n = static_cast<size_t>(cal.m_Pic.m_iWidth) * 3;
        plain.assign(n, 0);
        reduced.assign(n, 0);
        int32_t count = 0;
        cal.SumColumns(cal.m_Pic, plain.data(), &count);
        cal.DustReduction_AddBuffer(reduced.data());
        EXPECT_GT(cal.m_iSubCisCount, 0);
    };
    std::vector<int32_t> plainA, reducedA, plainB, reducedB;
    int linesA = 0, linesB = 0;
    sums(plainA, reducedA, linesA);
    ASSERT_FALSE(HasFatalFailure());
    Start(false);
    sums(plainB, reducedB, linesB);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(linesA, linesB);
    ASSERT_EQ(plainA.size(), plainB.size());

    // Under the scratch the plain sums show it by half a level per line or
    // more; the reduction takes most of it out, and everywhere the reduced
    // sums stay within 2 levels per line of the scratch-free scan's.
    int atScratch = 0;
    int64_t plainOff = 0, reducedOff = 0;
    for (int e : LightElements(3, 8)) {
        const size_t k = static_cast<size_t>(e);
        const int reducedError = std::abs(reducedA[k] - reducedB[k]);
        if (2 * std::abs(plainA[k] - plainB[k]) >= linesA) {
            ++atScratch;
            plainOff += std::abs(plainA[k] - plainB[k]);
            reducedOff += reducedError;
        }
        ASSERT_LE(reducedError, 2 * linesA)
            << GetParam() << " element " << e << " plain " << plainA[k] << " / " << plainB[k] << " reduced "
            << reducedA[k] << " / " << reducedB[k];
    }
    EXPECT_GT(atScratch, 0) << "the strip crosses no scratch";
    EXPECT_LT(2 * reducedOff, plainOff) << "the reduction leaves more than half of the scratch";
    std::cout << GetParam() << ": " << atScratch << " elements under the scratch over " << linesA
              << " lines; their sums off by " << plainOff << " plain, " << reducedOff << " reduced\n";
}

// The black chain: the column means of a strip over the black patch, then the
// combination with a strip scanned with every lamp off. CIS scanners give the
// cameras' windows; the other scanners of this preset list are neither CIS
// nor of the families whose image pixels follow from their start/stop
// values, so the combination refuses them and changes nothing. Such a
// scanner gets the combination from no light profile method (its method is
// chosen only for those families); the black chain it can run is the
// shorter one (scratch removal, column means, missing values), which must
// follow the truth as well.
TEST_P(LightProfileEmulator, BlackChainFollowsTheTruthsBlackLevel)
{
    Start(true);
    // Rows 12.5 to 13.0 lie on the black patch for the leading cameras; the
    // staggered ones see it an inch later or earlier, still on black.
    const double y = 12.5;
    const double length = 0.5;
    CPicture black;
    ScanStrip(black, y, length, 3);
    const auto truth = Truth(y + length / 2, true);
    m_s.m_bUse_CIS_LightOff = true;
    m_s.m_bUse_CIS_LightOff_Row2 = true;
    CPicture dark;
    ScanStrip(dark, y, length, 3);
    ASSERT_EQ(dark.m_iWidth, black.m_iWidth);

    qln::worker::CalibrateBasicParameters settings;
    CResults_BasicCalibration results;
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.SetOutputFolder(m_root.sub("out"));
    cal.m_ptrSettings = &settings;
    cal.m_ptrResults = &results;
    cal.m_bWhiteProfile = false;
    cal.m_sProfileName = "Black";
    cal.m_iAreaBufferLength = black.m_iWidth;
    int counts[8] = {};
    m_s.GetCameraPixelCountsArray(counts);
    for (int c = 0; c < 8; ++c)
        cal.m_iCameraPixels[c] = counts[c];
    const size_t n = static_cast<size_t>(black.m_iWidth) * 3;
    ASSERT_EQ(truth.size(), n);

    CPicture strip;
    ASSERT_TRUE(strip.Copy(black));
    std::vector<int32_t> profile(n);
    int32_t scale = 0;
    ASSERT_EQ(cal.CalcLightProfile(false, black, profile.data(), &scale), 0);
    ASSERT_EQ(scale, 100);
    const auto measured = profile;
    const int result = cal.CalcCombinedLightProfile(dark, profile.data(), &scale);
    if (!m_s.IsType7Or8()) {
        ASSERT_FALSE(m_s.IsMerrowOrZendra());
        EXPECT_EQ(result, kBadCameraRanges) << GetParam();
        EXPECT_EQ(profile, measured);
        std::vector<int32_t> chain(n);
        ASSERT_EQ(cal.BlackLightProfileScanRemoveScratches(strip), 0);
        ASSERT_EQ(cal.CalcLightProfile(false, strip, chain.data(), &scale), 0);
        ASSERT_EQ(cal.LightProfileAddMissingValues(strip, chain.data(), &scale), 0);
        // The scratch removal looks for the black band below level 30 on
        // these scanners and removes every byte above the band it finds;
        // this preset's black patch reaches that limit in places. Where the
        // truth lies well below it the chain follows the truth; nearer to it
        // the band is cut at the limit, and the value lies in the band.
        constexpr double kRangeLimit = 30.0;
        double worst = 0;
        int cut = 0;
        for (int e : LightElements(3, 8)) {
            const double t = truth[static_cast<size_t>(e)];
            const double value = chain[static_cast<size_t>(e)] / 100.0;
            if (t < kRangeLimit - 3.5) {
                worst = std::max(worst, std::fabs(value - t));
                ASSERT_LE(std::fabs(value - t), 1.0) << GetParam() << " element " << e << " truth " << t;
            } else {
                ++cut;
                ASSERT_LE(value, kRangeLimit - 1) << GetParam() << " element " << e << " truth " << t;
                ASSERT_GE(value, t - 2.5) << GetParam() << " element " << e << " truth " << t;
            }
        }
        std::cout << GetParam() << ": black profile of the shorter chain at most " << worst
                  << " levels from the truth (" << cut << " elements near the band's limit)\n";
        return;
    }
    ASSERT_EQ(result, 0);

    // Every camera's window is combined, and every pixel follows the truth.
    int firsts[8] = {}, lasts[8] = {};
    const int cameras = m_model->Config().cameras;
    ASSERT_EQ(m_s.ReadCameraPixelRanges(firsts, lasts, cameras), 0);
    int before = 0;
    double worst = 0;
    for (int c = 0; c < cameras; ++c) {
        int changed = 0;
        for (int p = firsts[c]; p <= lasts[c]; ++p)
            for (int k = 0; k < 3; ++k) {
                const size_t e = static_cast<size_t>((before + p) * 3 + k);
                changed += profile[e] != measured[e];
            }
        EXPECT_GT(changed, (lasts[c] - firsts[c]) / 2) << "camera " << c << " was not combined";
        before += counts[c];
    }
    for (int e : LightElements(3, 8)) {
        const double t = truth[static_cast<size_t>(e)];
        const double error = std::fabs(profile[static_cast<size_t>(e)] / 100.0 - t);
        worst = std::max(worst, error);
        ASSERT_LE(error, 1.0) << GetParam() << " element " << e << " truth " << t << " measured "
                              << measured[static_cast<size_t>(e)] / 100.0 << " combined "
                              << profile[static_cast<size_t>(e)] / 100.0;
    }
    std::cout << GetParam() << ": combined black profile at most " << worst << " levels from the truth\n";
}

// The value the simulated bad pixels give each element of a line of n
// elements (-1 where nothing is painted): clusters of widths 1 to 5 with the
// values 5, 10 ... 255 stepping along the line, later clusters over earlier.
std::vector<int> SimulatedBadPixelPattern(int64_t n, int channels, int cameras)
{
    static constexpr int kOffsets[] = {0, 31, 62, 90, 91, 92, 120, 121, 151, 152, 180, 182};
    std::vector<int> value(static_cast<size_t>(n), -1);
    const int64_t start = n / cameras / 3;
    const int64_t advance = n / cameras / 60;
    int64_t x = start, remembered = start;
    for (int width = 1; width <= 5; ++width) {
        if (x >= n)
            continue;
        for (int v = 5;; v += 5) {
            for (int i = 0; i < width; ++i)
                for (int o : kOffsets)
                    if (x + i * channels + o < n)
                        value[static_cast<size_t>(x + i * channels + o)] = v;
            x += advance;
            if (v == 255) {
                remembered = x;
                break;
            }
            if (x >= n) {
                x = remembered;
                break;
            }
        }
    }
    return value;
}

// The simulated bad pixels on a white strip, then the white chain. The chain
// finds a painted column missing only where it can tell it from the white:
// a column of 255 has no value for the profile, and on the other scanners the
// level stripe step takes out a pixel far from its neighbours; the missing
// value step fills both. A painted column of one value below 255 is the
// densest band of its own histogram, so the scratch removal keeps it, and on
// CIS scanners both stripe steps are skipped: those columns reach the profile
// with the painted value.
TEST_P(LightProfileEmulator, SimulatedBadPixelsArePaintedAndTheMissingOnesRestored)
{
    Start(false);
    const double y = 8.2;
    const double length = 1.0;
    CPicture pic;
    ScanStrip(pic, y, length, 3);
    CPicture original;
    ASSERT_TRUE(original.Copy(pic));
    const auto truth = Truth(y + length / 2, true);

    qln::worker::CalibrateBasicParameters settings;
    settings.AddSimulatedBadPixels = true;
    CResults_BasicCalibration results;
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.SetOutputFolder(m_root.sub("out"));
    cal.m_ptrSettings = &settings;
    cal.m_ptrResults = &results;
    cal.m_bWhiteProfile = true;
    cal.m_sProfileName = "White";
    cal.m_iAreaBufferLength = pic.m_iWidth;
    const int64_t n = static_cast<int64_t>(pic.m_iWidth) * 3;
    ASSERT_EQ(truth.size(), static_cast<size_t>(n));

    ASSERT_EQ(cal.AddSimulatedBadPixels(pic), 0);
    const auto pattern = SimulatedBadPixelPattern(n, 3, m_s.GetCameraCount());
    int painted = 0;
    for (int line = 0; line < pic.m_iHeight; ++line)
        for (int64_t e = 0; e < n; ++e) {
            const size_t at = static_cast<size_t>(int64_t{line} * n + e);
            const int want = pattern[static_cast<size_t>(e)];
            ASSERT_EQ(pic.m_Buffer[at], want < 0 ? original.m_Buffer[at] : want)
                << "line " << line << " element " << e;
        }
    for (int v : pattern)
        painted += v >= 0;
    ASSERT_GT(painted, 0);

    std::vector<int32_t> profile(static_cast<size_t>(n));
    int32_t scale = 0;
    ASSERT_EQ(cal.WhiteLightProfileScanRemoveScratches(pic, 10), 0);
    ASSERT_EQ(cal.CalcLightProfile(true, pic, profile.data(), &scale), 0);
    std::vector<bool> missing(static_cast<size_t>(n));
    for (int64_t e = 0; e < n; ++e)
        missing[static_cast<size_t>(e)] = profile[static_cast<size_t>(e)] < 0;
    ASSERT_EQ(cal.LightProfileRemoveColoredStribes(pic, profile.data(), &scale), 0);
    ASSERT_EQ(cal.LightProfileRemoveLevelStribes(pic, profile.data(), &scale), 0);
    std::vector<bool> removed(static_cast<size_t>(n));
    for (int64_t e = 0; e < n; ++e)
        removed[static_cast<size_t>(e)] = profile[static_cast<size_t>(e)] < 0;
    ASSERT_EQ(cal.LightProfileAddMissingValues(pic, profile.data(), &scale), 0);

    // Half an inch at either end of the line is never interpolated.
    const int64_t edge = static_cast<int64_t>(m_dpi) * 3 / 2 + 3;
    const bool cis = m_s.IsType7Or8();
    int restored = 0, kept = 0, fromPainted = 0, farKept = 0, unfiltered = 0;
    for (int e : LightElements(3, 8)) {
        const size_t k = static_cast<size_t>(e);
        const int v = pattern[k];
        if (v < 0 || e < edge || e >= n - edge)
            continue;
        const double t = truth[k];
        const double value = profile[k] / 100.0;
        if (v == 255)
            ASSERT_TRUE(missing[k]) << "element " << e << ": a column of 255 has no value";
        if (cis && v < 255) {
            ASSERT_FALSE(removed[k]) << "element " << e;
            ASSERT_EQ(profile[k], v * 100) << "element " << e << " keeps its painted value";
            ++kept;
            continue;
        }
        // The level stripe step judges a pixel against a trimmed window mean
        // that the painted clusters around it move too; some pixels far from
        // the white stay.
        farKept += !removed[k] && std::fabs(v - t) > 50;
        if (removed[k]) {
            // The fill interpolates between the nearest values of the channel
            // on either side; where one of them is a painted value the chain
            // kept, the fill follows that value.
            auto neighbour = [&](int step) {
                int64_t j = e + step;
                while (j >= 0 && j < n && removed[static_cast<size_t>(j)])
                    j += step;
                return j;
            };
            const int64_t left = neighbour(-3), right = neighbour(3);
            // A run of missing values longer than the fill bridges gets the
            // unfiltered value, here the painted one.
            if (profile[k] == v * 100) {
                ++unfiltered;
                continue;
            }
            if ((left >= 0 && pattern[static_cast<size_t>(left)] >= 0) ||
                (right < n && pattern[static_cast<size_t>(right)] >= 0)) {
                ++fromPainted;
                continue;
            }
            // The fill interpolates: it follows the sensor's level between
            // its two neighbours, not the pixel's own deviation from it.
            double lo = t, hi = t;
            for (int64_t j = std::max<int64_t>(left, e % 3); j <= std::min<int64_t>(right, n - 1); j += 3) {
                lo = std::min(lo, truth[static_cast<size_t>(j)]);
                hi = std::max(hi, truth[static_cast<size_t>(j)]);
            }
            ASSERT_TRUE(value >= lo - 1.0 && value <= hi + 1.0)
                << GetParam() << " element " << e << " painted " << v << " truth " << t << " (" << lo << " .. " << hi
                << " around it) restored " << value;
            ++restored;
        } else {
            ++kept;
        }
    }
    EXPECT_GT(restored, 0);
    std::cout << GetParam() << ": " << painted << " painted elements; of those judged " << restored
              << " restored within the level around them, " << fromPainted
              << " filled from a painted neighbour the chain kept, " << unfiltered
              << " in runs too long to fill, " << kept << " kept as the chain saw them (" << farKept
              << " of them more than 50 levels from the truth)\n";
}

INSTANTIATE_TEST_SUITE_P(Presets, LightProfileEmulator, ::testing::Values("cis-level", "ccd"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
