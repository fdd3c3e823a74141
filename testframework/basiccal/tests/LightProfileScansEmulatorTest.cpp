// The black and white area scan end to end on the emulated station: the area
// sums of the direct path and of methods 1 and 2 turned into offset and level
// profiles that follow the optical model's truth, and uploaded in the form
// the scanner decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "PageStrip.h"
#include "basiccal/BlackProfileFit.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "binding/ScanFwd.h"
#include "emulator/light_profiles.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsBasicCalibration.h"
#include "scanner/Scan.h"

namespace {

namespace optics = qlnemu::optics;
using Calibration = CPCAidedBasicCalibration;

struct Path {
    const char* preset;
    int method;          // LightProfileMethod
    bool patches;        // the sheet info knows the white and black patch
    bool blackLightOff;  // m_bBlackWithLightOff
    // Without the sheet's patches the gray pass seeks the black edge in
    // blocks of 1.3 inches, and the window ends before it holds H black
    // lines: the black lines read are summed to the window's end, which is
    // the black patch's end, where a camera that sees the sheet a little
    // late takes part of a paper line into its black sum.
    double grayOffsetLimit = 0.5;
    // The level of those pixels carries part of that offset's error (up to
    // 1.13 levels on the contact sensor preset without the patches).
    double grayLevelLimit = 1.0;
};

class AreaScanEndToEnd : public qlntest::OpticsStationTest {
protected:
    void Open(const std::string& preset, const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        OpenOpticsStation("QLNEMU-AREASCAN", "ASC000000001", "areascan.log", preset, [&](qlnemu::ScannerSettings& s) {
            s.optics.factoryProfiles = false;
            if (adjust)
                adjust(s);
        }, true);
        if (HasFatalFailure())
            return;
    }

    // The calibration as the run leaves it before the area scan: settings,
    // results, output folder, the sheet's areas and the references of the
    // sheet the scanner sees (white paper and the black patch, on the scale
    // of the white reference).
    void Prepare(Calibration& cal, const Path& path)
    {
        cal.SetOutputFolder(m_root.sub("out"));
        m_settings.LightProfileMethod = path.method;
        cal.m_ptrSettings = &m_settings;
        cal.m_ptrResults = &m_results;
        cal.m_bBlackWithLightOff = path.blackLightOff;
        const auto sheet = m_model->Sheet();
        const auto* white = sheet->Area("WhitePatch");
        const auto* black = sheet->Area("BlackPatch");
        ASSERT_NE(white, nullptr);
        ASSERT_NE(black, nullptr);
        if (path.patches) {
            cal.m_SheetInfo.WhitePatch.Set(true, white->left, white->width, white->top, white->height);
            cal.m_SheetInfo.BlackPatch.Set(true, black->left, black->width, black->top, black->height);
        }
        const double W = m_model->WidthInch();
        const optics::Rgb rw = sheet->Mean(0.5, W - 0.5, white->top + 1, white->top + 2);
        const optics::Rgb rb = sheet->Mean(0.5, W - 0.5, black->top + 1, black->top + 2);
        const double rwv[3] = {rw.r, rw.g, rw.b};
        const double rbv[3] = {rb.r, rb.g, rb.b};
        for (int k = 0; k < 3; ++k) {
            cal.m_dWhiteRefRgb[k] = 255.0 * rwv[k];
            cal.m_dBlackRefRgb[k] = 255.0 * rbv[k];
        }
        cal.m_dWhiteRefGray = optics::WhiteReferences(cal.m_dWhiteRefRgb)[3];
        cal.m_dBlackRefGray = optics::WhiteReferences(cal.m_dBlackRefRgb)[3];
    }

    // The run's background step: the white sums stand in for the background.
    static void Background(Calibration& cal)
    {
        if (cal.m_b16BitGain)
            return;
        std::copy_n(cal.m_pWhiteAreaBuffer_RGB, 3 * cal.m_iLinePixels, cal.m_pBackGroundBuffer_RGB);
        cal.m_iCountLine_BackGround_RGB = cal.m_iCountLine_White_RGB;
        std::copy_n(cal.m_pWhiteAreaBuffer_GRAY, cal.m_iLinePixels, cal.m_pBackGroundBuffer_GRAY);
        cal.m_iCountLine_BackGround_GRAY = cal.m_iCountLine_White_GRAY;
    }

    using Pixel = qlntest::SheetPixel;
    std::vector<Pixel> LightPixels(int margin) const { return qlntest::PixelsSeeingTheSheet(*m_model, m_dpi, margin); }

    // The largest distances of the offset and level profiles from the truth
    // over the pixels that see the sheet, per channel (0-2 colour, 3 gray).
    struct Distance {
        double offset = 0, level = 0;
        std::string worstOffset, worstLevel;
        int pixels = 0, offsetsBeyond = 0, levelsBeyond = 0;  // beyond 0.5 and 1 level
    };
    std::array<Distance, 4> Compare(const Calibration& cal) const
    {
        optics::PerPixel offsets, whites;
        optics::TruthLevels(*m_model, m_emulator->OpticalState(0), m_dpi, offsets, whites);
        std::array<Distance, 4> d;
        const auto pixels = LightPixels(8);
        EXPECT_GT(pixels.size(), static_cast<size_t>(m_cameras) * 2000);
        for (int ch = 0; ch < 4; ++ch)
            for (const Pixel& p : pixels) {
                const size_t c = static_cast<size_t>(p.camera), k = static_cast<size_t>(ch), j = static_cast<size_t>(p.pixel);
                const double o = offsets[c][k][j];
                const double l = whites[c][k][j] - o;
                const double gotOffset = cal.m_pdOffsetProfile[ch][p.line];
                const double gotLevel = cal.m_pdLevelProfile[ch][p.line];
                auto where = [&](double got, double want) {
                    return "pixel " + std::to_string(p.line) + " (camera " + std::to_string(p.camera) + ") " +
                           std::to_string(got) + ", truth " + std::to_string(want);
                };
                ++d[k].pixels;
                d[k].offsetsBeyond += std::fabs(gotOffset - o) > 0.5;
                d[k].levelsBeyond += std::fabs(gotLevel - l) > 1.0;
                if (std::fabs(gotOffset - o) > d[k].offset) {
                    d[k].offset = std::fabs(gotOffset - o);
                    d[k].worstOffset = where(gotOffset, o);
                }
                if (std::fabs(gotLevel - l) > d[k].level) {
                    d[k].level = std::fabs(gotLevel - l);
                    d[k].worstLevel = where(gotLevel, l);
                }
            }
        return d;
    }

    // Method 1's colour offsets on the model's truth, per channel and line
    // pixel (NaN outside the cameras' windows, which the combination leaves
    // to the missing values' fill): the lit black patch's line fits, plus
    // the lamp-off level less its mean over the 16 pixels around inside the
    // camera's window, turned into the offset through the white and black
    // references as every path does. Besides the 16-pixel mean of the dark's
    // pixel-to-pixel spread the fits take the lit black's share of each
    // pixel's own sensitivity out (its white level times Br / Wr), which the
    // pixel's white keeps: its offset carries Br / (Wr - Br) of its white
    // less the fitted white: 0.028 of a spread of 3 levels rms (up to 11)
    // on the light level preset.
    struct Combination {
        std::array<std::vector<double>, 3> offset;  // per channel and line pixel
        std::array<std::vector<double>, 3> noise;   // the lamp-off strip's column mean's deviation
    };
    Combination CombinationOnTheTruth(const Calibration& cal)
    {
        optics::PerPixel offsets, whites;
        const optics::SensorState state = m_emulator->OpticalState(0);
        optics::TruthLevels(*m_model, state, m_dpi, offsets, whites);
        const auto* black = m_model->Sheet()->Area("BlackPatch");
        optics::LineRequest r;
        r.dpiX = r.dpiY = m_dpi;
        r.row = black->top + black->height / 2;
        std::vector<int64_t> before{0};
        for (int c = 0; c < m_cameras; ++c)
            before.push_back(before.back() + m_model->Layout(c, m_dpi).pixels);
        const size_t elements = static_cast<size_t>(before.back()) * 3;
        constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
        std::vector<int32_t> lit(elements, 0), fitted(elements, 0);
        std::vector<double> dark(elements, 0), white(elements, 0);
        for (int c = 0; c < m_cameras; ++c)
            for (int p = 0; p < m_model->Layout(c, m_dpi).pixels; ++p)
                for (int k = 0; k < 3; ++k) {
                    const size_t e = static_cast<size_t>((before[static_cast<size_t>(c)] + p) * 3 + k);
                    const size_t uc = static_cast<size_t>(c), uk = static_cast<size_t>(k), up = static_cast<size_t>(p);
                    lit[e] = static_cast<int32_t>(100.0 * m_model->Level(state, c, k, p, r));
                    dark[e] = offsets[uc][uk][up];
                    white[e] = whites[uc][uk][up];
                }
        std::vector<int> firsts(static_cast<size_t>(m_cameras)), lasts(static_cast<size_t>(m_cameras));
        EXPECT_EQ(m_s.ReadCameraPixelRanges(firsts.data(), lasts.data(), m_cameras), 0);
        const auto W = static_cast<int64_t>(3 * m_settings.BlackProfileStraightLineCalculation_inch * m_dpi);
        const int64_t M = m_dpi > 600 ? int64_t{96} * m_dpi / 600 : 96;
        const double lines = (m_dpi > 600 ? 1.0 : 2.0) * m_dpi;
        Combination out;
        for (auto& o : out.offset)
            o.assign(static_cast<size_t>(before.back()), kNone);
        for (auto& o : out.noise)
            o.assign(static_cast<size_t>(before.back()), kNone);
        for (int c = 0; c < m_cameras; ++c) {
            const int64_t f = (before[static_cast<size_t>(c)] + firsts[static_cast<size_t>(c)]) * 3;
            const int64_t l = (before[static_cast<size_t>(c)] + lasts[static_cast<size_t>(c)]) * 3 + 2;
            EXPECT_LT(basiccal::FitBlackProfileCamera(lit.data(), f, l, 3, W, M, c, fitted.data(), nullptr), 0);
            for (int64_t e = f; e <= l; ++e) {
                const int64_t j = e % 3;
                int64_t start = std::min(std::max(f, e - 24), l - 24);
                start += j - start % 3;
                while (start < f)
                    start += 3;
                double sum = 0;
                int count = 0;
                for (int64_t k = start; k < std::min(e + 24, l); k += 3, ++count)
                    sum += dark[static_cast<size_t>(k)];
                const size_t ue = static_cast<size_t>(e);
                const double b = fitted[ue] / 100.0 - sum / count + dark[ue];
                const double Wr = cal.m_dWhiteRefRgb[j], Br = cal.m_dBlackRefRgb[j];
                const size_t uj = static_cast<size_t>(j), pixel = static_cast<size_t>(e / 3);
                out.offset[uj][pixel] = (Wr * b - white[ue] * Br) / (Wr - Br);
                const double sigma = m_model->NoiseSigma(dark[ue]);
                out.noise[uj][pixel] = std::sqrt(sigma * sigma + 1.0 / 12) / std::sqrt(lines);
            }
        }
        return out;
    }

    // Method 1's colour offsets against the combination on the truth. The
    // combination takes each pixel's dark from the column mean of one
    // lamp-off strip (2 inches of lines, 1 beyond 600 dpi), which carries
    // that strip's noise: the model's deviation at the dark level and the
    // 8-bit rounding's, over the square root of its lines (0.029 level on
    // the light level preset). The offsets centre on the combination within
    // 0.02 (the rounding of the hundredths the profiles count in) and spread
    // about it by that noise and no more. At 0.029 the noise alone puts
    // 0.14 % of the pixels beyond 0.1, none beyond 0.2 (7 deviations).
    void ExpectTheCombination(const Calibration& cal, const Combination& rule, int ch, int pixels) const
    {
        const size_t k = static_cast<size_t>(ch);
        double sum = 0, squares = 0, noise = 0, worst = 0;
        int compared = 0, beyond = 0;
        std::string where;
        for (const Pixel& p : LightPixels(8)) {
            const double want = rule.offset[k][static_cast<size_t>(p.line)];
            if (std::isnan(want))
                continue;
            const double d = cal.m_pdOffsetProfile[ch][p.line] - want;
            const double sigma = rule.noise[k][static_cast<size_t>(p.line)];
            ++compared;
            sum += d;
            squares += d * d;
            noise += sigma * sigma;
            beyond += std::fabs(d) > 0.1;
            if (std::fabs(d) > worst) {
                worst = std::fabs(d);
                where = "pixel " + std::to_string(p.line) + " " + std::to_string(cal.m_pdOffsetProfile[ch][p.line]) +
                        ", the combination on the truth " + std::to_string(want);
            }
        }
        ASSERT_GT(compared, pixels * 9 / 10);
        const double mean = sum / compared;
        const double spread = std::sqrt(std::max(0.0, squares / compared - mean * mean));
        std::cout << "  from the combination on the truth: mean " << mean << ", spread " << spread
                  << " (the lamp-off strip's noise " << std::sqrt(noise / compared) << "), " << beyond << " of "
                  << compared << " beyond 0.1, worst " << worst << "\n";
        EXPECT_LE(std::fabs(mean), 0.02);
        EXPECT_LE(spread, 1.2 * std::sqrt(noise / compared));
        EXPECT_LE(beyond, compared * 3 / 1000) << where;
        EXPECT_LE(worst, 0.2) << where;
    }

    qln::worker::CalibrateBasicParameters m_settings;
    CResults_BasicCalibration m_results{};
};

class AreaScanPaths : public AreaScanEndToEnd, public ::testing::WithParamInterface<Path> {};

TEST_P(AreaScanPaths, ProfilesFollowTheTruth)
{
    const Path path = GetParam();
    Open(path.preset);
    ASSERT_FALSE(HasFatalFailure());
    Calibration cal(&m_s, 0);
    Prepare(cal, path);
    ASSERT_EQ(cal.ScanBlackWhiteArea(), 0) << cal.m_szErrorText;
    EXPECT_GT(cal.m_iCountLine_White_RGB, 0);
    EXPECT_GT(cal.m_iCountLine_Black_RGB, 0);
    EXPECT_GT(cal.m_iCountLine_White_GRAY, 0);
    EXPECT_GT(cal.m_iCountLine_Black_GRAY, 0);
    Background(cal);
    ASSERT_EQ(cal.SaveBuffersAsLightProfiles(), 0)
        << cal.m_szErrorText << " lines W/B rgb " << cal.m_iCountLine_White_RGB << "/" << cal.m_iCountLine_Black_RGB
        << " gray " << cal.m_iCountLine_White_GRAY << "/" << cal.m_iCountLine_Black_GRAY;
    const auto d = Compare(cal);
    const auto combination = path.method == 1 ? CombinationOnTheTruth(cal) : Combination{};
    for (int ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        const Distance& c = d[static_cast<size_t>(ch)];
        std::cout << path.preset << " method " << path.method << " channel " << ch << ": offsets within " << c.offset
                  << " (" << c.offsetsBeyond << " of " << c.pixels << " beyond 0.5), levels within " << c.level << " ("
                  << c.levelsBeyond << " beyond 1)\n";
        if (path.method == 1 && ch < 3) {
            // Method 1's colour black is its lit black fitted by lines over an
            // inch plus the scan without light less that scan's mean over 16
            // pixels: it keeps the 16-pixel mean of the dark's spread and
            // loses the lit black's share of each pixel's sensitivity.
            EXPECT_LE(c.offset, 0.75) << c.worstOffset;
            ExpectTheCombination(cal, combination, ch, c.pixels);
        } else {
            EXPECT_LE(c.offset, ch == 3 ? path.grayOffsetLimit : 0.5) << c.worstOffset;
        }
        EXPECT_LE(c.level, ch == 3 ? path.grayLevelLimit : 1.0) << c.worstLevel;
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, AreaScanPaths,
                         ::testing::Values(Path{"ccd", 0, false, false, 1.0}, Path{"ccd", 0, true, false},
                                           Path{"cis-current", 0, true, false},
                                           Path{"cis-current", 0, false, false, 1.0, 1.2}, Path{"cis-dark", 0, true, true},
                                           Path{"cis-level", 1, true, false}, Path{"cis-level", 2, true, false}),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             std::string name = info.param.preset;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name + "_method" + std::to_string(info.param.method) +
                                    (info.param.patches ? "_patches" : "") + (info.param.blackLightOff ? "_dark" : "");
                         });


// The profiles of a direct area scan uploaded into a scanner that keeps its
// offsets in 16 bits: decoded again they are the truth's dark levels, and
// with the references sent a page of the sheet reads the white reference on
// the white patch and the black one on the black patch, pixel by pixel; in
// both level forms of the scanner (8-bit levels, 16-bit gains).
class UploadedProfiles : public AreaScanEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(UploadedProfiles, PageReadsTheReferences)
{
    const bool gain16 = GetParam();
    Open("ccd", [&](qlnemu::ScannerSettings& s) {
        s.optics.zo = true;
        s.optics.gain16 = gain16;
    });
    ASSERT_FALSE(HasFatalFailure());
    Calibration cal(&m_s, 0);
    ASSERT_EQ(cal.m_b16BitGain, gain16);
    Prepare(cal, Path{"ccd", 0, true, false});
    ASSERT_EQ(cal.ScanBlackWhiteArea(), 0);
    Background(cal);
    ASSERT_EQ(cal.SaveBuffersAsLightProfiles(), 0);

    // The offsets as the scanner holds them (kinds 2 and 3: t / 256 / F).
    const double F = cal.m_dOffsetFactor[1];
    ASSERT_GT(F, 0.0);
    std::vector<uint8_t> high(static_cast<size_t>(cal.ScannerProfileLength() + 1000));
    std::vector<uint8_t> low(high.size());
    ASSERT_EQ(cal.ReadScannerProfile(2, 1, high.data()), 0);
    ASSERT_EQ(cal.ReadScannerProfile(3, 1, low.data()), 0);
    optics::PerPixel offsets, whites;
    optics::TruthLevels(*m_model, m_emulator->OpticalState(0), m_dpi, offsets, whites);
    double worst = 0;
    for (const Pixel& p : LightPixels(8)) {
        const double stored = (high[static_cast<size_t>(p.line)] * 256 + low[static_cast<size_t>(p.line)]) / 256.0 / F;
        worst = std::max(worst, std::fabs(stored - offsets[static_cast<size_t>(p.camera)][1][static_cast<size_t>(p.pixel)]));
    }
    EXPECT_LE(worst, 0.5 + 1.0 / (256 * F));

    std::copy_n(cal.m_dWhiteRefRgb, 3, cal.m_dWhiteRefRgbBarCode);
    std::copy_n(cal.m_dBlackRefRgb, 3, cal.m_dBlackRefRgbBarCode);
    ASSERT_EQ(cal.SendReferenceValues(true), 0);
    const auto sheet = m_model->Sheet();
    const auto* whiteArea = sheet->Area("WhitePatch");
    const auto* blackArea = sheet->Area("BlackPatch");
    // The column means of a page strip of an inch, less four standard errors
    // of the mean (the page's own noise); the margins of the page (the
    // sheet's edges) left out.
    auto deviation = [&](double top, const double* reference) {
        return basiccaltest::StripColumnsFromReference(m_s, m_model->WidthInch(), m_dpi, top, reference);
    };
    const double white = deviation(whiteArea->top + 1.5, cal.m_dWhiteRefRgb);
    const double black = deviation(blackArea->top + 2.0, cal.m_dBlackRefRgb);
    ASSERT_FALSE(HasFailure());
    std::cout << (gain16 ? "16-bit gains" : "8-bit levels") << ": stored offsets within " << worst
              << " of the truth; page columns within " << white << " of the white reference, " << black
              << " of the black one\n";
    EXPECT_LE(white, 1.0);
    EXPECT_LE(black, 1.0);
}

INSTANTIATE_TEST_SUITE_P(LevelForms, UploadedProfiles, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Gain16" : "Level8");
                         });


// A contact image sensor whose front-end offsets are all at their lowest:
// its dark levels clip at 0, the offset profiles come out at 0 or below for
// nearly every pixel, and the light profile step refuses them.
TEST_F(AreaScanEndToEnd, SaturatedOffsetsAreRefused)
{
    // A scanner with calculation support: only there are saturated offsets
    // a failure.
    Open("cis-current", [](qlnemu::ScannerSettings& s) { s.processingFlags = 1; });
    ASSERT_FALSE(HasFatalFailure());
    std::vector<uint8_t> frontEnd = m_emulator->OpticalState(0).frontEnd;
    ASSERT_FALSE(frontEnd.empty());
    for (size_t entry = 0; entry + 8 <= frontEnd.size(); entry += 8)
        for (size_t at : {entry, entry + 4})
            frontEnd[at] = frontEnd[at + 1] = 0;
    ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), frontEnd.data(), 1, 56, 0, static_cast<int>(frontEnd.size())), 0);
    ASSERT_EQ(m_emulator->OpticalState(0).frontEnd, frontEnd);

    Calibration cal(&m_s, 0);
    Prepare(cal, Path{"cis-current", 0, true, false});
    ASSERT_EQ(cal.ScanBlackWhiteArea(), 0);
    Background(cal);
    EXPECT_EQ(static_cast<uint32_t>(cal.SaveBuffersAsLightProfiles()), 0x84370131u);
    EXPECT_EQ(static_cast<uint32_t>(cal.m_iErrorNo), 0x84370131u);
}

}  // namespace
