// The camera measurements' sheets: the stripe law against its known limits,
// the line pattern's truth against the lines the model renders, the camera
// adjustment pattern's tables, fields and offsets, and the light drift.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "emulator/camera_sheets.h"
#include "emulator/optical_model.h"

using namespace qlnemu::optics;

namespace {

OpticsConfig Exact(int cameras = 4)
{
    OpticsConfig c;
    c.cameras = cameras;
    c.noise = false;
    c.xOffsetInch.assign(static_cast<size_t>(cameras), 0.0);
    c.yOffsetInch.assign(static_cast<size_t>(cameras), 0.0);
    c.tilt.assign(static_cast<size_t>(cameras), 0.0);
    c.distortionInch.assign(static_cast<size_t>(cameras), 0.0);
    return c;
}

// Three cameras of ten inches, each field 0.1-10.1 inch, and pattern 1
// laid out for them.
OpticsConfig ThreeTenInchCameras()
{
    OpticsConfig config = Exact(3);
    config.cameraInch = 10.0;
    config.fieldInch = {{0.1, 10.1}, {0.1, 10.1}, {0.1, 10.1}};
    return config;
}

SheetOptions PatternOneFor(const OpticsConfig& config)
{
    SheetOptions options;
    options.cameraInch = config.cameraInch;
    options.cameraAdjust.pattern = 1;
    options.cameraAdjust.cameras = config.cameras;
    options.cameraAdjust.fieldInch = config.fieldInch;
    return options;
}

TEST(StripeBand, MeansMeetTheirKnownLimits)
{
    // Dark stripes of 0.01 inch every 0.02 inch from 0 to 2 inches.
    StripeBand band;
    band.ground = {0.9, 0.9, 0.9};
    band.ink = {0.1, 0.1, 0.1};
    for (int k = 0; k < 100; ++k)
        band.stripes.emplace_back(0.02 * k, 0.02 * k + 0.01);
    const struct {
        const char* what;
        double x0, x1, sigma, expected, tolerance;
    } cases[] = {
        {"beyond every stripe", 2.5, 2.51, 0.001, 0.9, 1e-12},
        {"inside a sharp stripe", 1.002, 1.008, 0.0, 0.1, 1e-9},
        {"half over a sharp stripe", 0.995, 1.005, 0.0, 0.5, 1e-9},
        {"half over a sharp gap", 1.005, 1.015, 0.0, 0.5, 1e-9},
        {"a quarter of a stripe", 1.0075, 1.0175, 0.0, 0.9 - 0.8 * 0.25, 1e-9},
        // Blur keeps what a footprint over whole periods holds ...
        {"a whole period, blurred", 1.003, 1.023, 0.002, 0.5, 1e-6},
        {"two whole periods, much blurred", 1.0, 1.04, 0.006, 0.5, 1e-6},
        // ... and a point on an edge sees half of the stripe however blurred.
        {"a blurred point on an edge", 1.0, 1.0, 0.003, 0.5, 1e-3},
        // A blur wide against the pitch leaves the mean grey.
        {"a point, blurred away", 1.005, 1.005, 0.02, 0.5, 1e-3},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(COpticalModel::StripeMean(band, 1, c.x0, c.x1, c.sigma), c.expected, c.tolerance) << c.what;
}

// The truth's per-period extremes are those of the model's own noise-free
// line, and blur lowers the modulation where the model puts it.
TEST(LinePattern, TruthFollowsTheRenderedLineAndTheBlur)
{
    OpticsConfig config = Exact(2);
    config.blurInch = {{{{0.001, 0.001}, {0.001, 0.001}, {0.001, 0.001}}},
                       {{{0.001, 0.004}, {0.001, 0.004}, {0.001, 0.004}}}};
    SheetOptions options;
    options.linePattern.pitchInch = 0.02;
    options.linePattern.duty = 0.3;
    const COpticalModel model(config, CSheet::Make(SheetKind::LinePattern, 16.0, options));
    const SensorState state = model.DefaultState();
    constexpr int kDpi = 300;
    LineRequest r;
    r.dpiX = r.dpiY = kDpi;
    std::vector<uint8_t> line(model.LineBytes(r));
    model.RenderLine(r, state, line);
    const CameraLayout layout = model.Layout(0, kDpi);
    for (int camera = 0; camera < 2; ++camera) {
        SCOPED_TRACE(camera);
        const int start = camera * layout.pixels;
        const LinePatternTruth t =
            LinePatternTruthOf(model, state, camera, 1, kDpi, layout.light.first + 60, layout.light.second - 60, 30);
        ASSERT_GT(t.periodMax.size(), 300u);
        for (size_t k = 0; k < t.periodMax.size(); k += 37) {
            int hi = 0, lo = 255;
            for (int p = t.periodPixels[k].first; p < t.periodPixels[k].second; ++p) {
                hi = std::max<int>(hi, line[static_cast<size_t>(3 * (start + p) + 1)]);
                lo = std::min<int>(lo, line[static_cast<size_t>(3 * (start + p) + 1)]);
            }
            EXPECT_NEAR(hi, t.periodMax[k], 0.51) << k;
            EXPECT_NEAR(lo, t.periodMin[k], 0.51) << k;
        }
        EXPECT_LE(t.weakest.modulation, t.strongest.modulation);
        EXPECT_GT(t.weakest.modulation, 0);
    }
    const LinePatternTruth sharp = LinePatternTruthOf(model, state, 0, 1, kDpi, 0, layout.pixels, 30);
    const LinePatternTruth blurred = LinePatternTruthOf(model, state, 1, 1, kDpi, 0, layout.pixels, 30);
    // Camera B blurs more towards its end: its weakest stretch lies there.
    EXPECT_GT(blurred.weakest.first, layout.light.first + 0.9 * (layout.light.second - layout.light.first));
    EXPECT_LT(blurred.weakest.modulation, blurred.first.modulation);
    EXPECT_LT(blurred.weakest.modulation, 0.8 * sharp.weakest.modulation);
    EXPECT_NEAR(blurred.first.modulation, sharp.first.modulation, 0.05 * sharp.first.modulation);
    // Another sheet has no line pattern truth.
    const COpticalModel calibration(config, CSheet::Make(SheetKind::Calibration, 16.0));
    EXPECT_TRUE(LinePatternTruthOf(calibration, state, 0, 1, kDpi, 0, layout.pixels, 30).periodMax.empty());
}

// The line pattern's grating contrast: a sharp camera with ten pixels a
// period shows all of it at every phase; through a blur every period's
// peak less valley lies between the worst phase's and the best one's.
TEST(LinePattern, GratingContrastBracketsEveryPeriod)
{
    OpticsConfig config = Exact(2);
    config.blurInch = {{{{0, 0}, {0, 0}, {0, 0}}}, {{{0.02, 0.02}, {0.02, 0.02}, {0.02, 0.02}}}};
    SheetOptions options;
    options.linePattern.pitchInch = 0.1;
    const COpticalModel model(config, CSheet::Make(SheetKind::LinePattern, 16.0, options));
    const SensorState state = model.DefaultState();
    constexpr int kDpi = 100;
    double worst = -1;
    EXPECT_NEAR(model.GratingContrast(0, 1, 0.5, kDpi, &worst), 1.0, 1e-9);
    EXPECT_NEAR(worst, 1.0, 1e-9);
    const double best = model.GratingContrast(1, 1, 0.5, kDpi, &worst);
    EXPECT_LT(best, 0.7);
    EXPECT_GT(worst, 0.8 * best);
    EXPECT_LT(worst, best);
    // Camera B's rendered line, each pixel as a share of the printed
    // contrast at its own levels; a rounded level is half a level off.
    LineRequest r;
    r.dpiX = r.dpiY = kDpi;
    std::vector<uint8_t> line(model.LineBytes(r));
    model.RenderLine(r, state, line);
    const CameraLayout layout = model.Layout(1, kDpi);
    const LinePatternTruth t = LinePatternTruthOf(model, state, 1, 1, kDpi, layout.light.first, layout.light.second, 30);
    ASSERT_GT(t.periodMax.size(), 50u);
    const Rgb ground = model.Sheet()->StripeBands().front().ground, ink = model.Sheet()->StripeBands().front().ink;
    for (size_t k = 0; k < t.periodPixels.size(); ++k) {
        double hi = -1e9, lo = 1e9, rounding = 0;
        for (int p = t.periodPixels[k].first; p < t.periodPixels[k].second; ++p) {
            const double dark = model.LevelOnReflectance(state, 1, 1, p, kDpi, ink);
            const double printed = model.LevelOnReflectance(state, 1, 1, p, kDpi, ground) - dark;
            ASSERT_GT(printed, 50) << p;
            const double share = (line[static_cast<size_t>(3 * (layout.pixels + p) + 1)] - dark) / printed;
            hi = std::max(hi, share);
            lo = std::min(lo, share);
            rounding = std::max(rounding, 0.5 / printed);
        }
        EXPECT_GE(hi - lo, worst - 2 * rounding) << k;
        EXPECT_LE(hi - lo, best + 2 * rounding) << k;
    }
    // Another sheet has no grating contrast.
    const COpticalModel calibration(config, CSheet::Make(SheetKind::Calibration, 16.0));
    EXPECT_EQ(calibration.GratingContrast(1, 1, 0.5, kDpi, &worst), 0.0);
    EXPECT_EQ(worst, 0.0);
}

TEST(CameraAdjustPattern, TablesFollowTheSumRule)
{
    const struct {
        int index;
        bool end;
        int lines;
        int reference;
        double referenceWidth;
    } cases[] = {{2, true, 21, 16, 30.3}, {1, false, 28, 20, 6.42}, {10, true, 21, 16, 4.9}, {10, false, 28, 20, 8.5},
                 {11, false, 28, 20, 11.8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const CameraAdjustTable t = CameraAdjustTableOf(c.index, c.end);
        ASSERT_EQ(static_cast<int>(t.whiteWidth.size()), c.lines);
        EXPECT_EQ(t.reference, c.reference);
        EXPECT_DOUBLE_EQ(t.whiteWidth[static_cast<size_t>(c.reference)], c.referenceWidth);
        EXPECT_DOUBLE_EQ(t.start[0], 0.0);
        for (size_t i = 1; i < t.start.size(); ++i)
            EXPECT_NEAR(t.start[i], t.end[i - 1] + t.blackWidth[i - 1], 1e-12) << i;
        EXPECT_DOUBLE_EQ(t.patternDistance, t.start[c.end ? 18 : 22]);
    }
}

// A camera sees its field only; its pattern starts at the field's edge and
// moves the other way when the camera is moved. A lens that magnifies by k
// shows the sheet about the middle of its light pixels (here the field's
// middle, 5 inches from either edge) k times as wide: a place s mm from the
// field's edge on the sheet lies k (s - offset) - (k - 1) 127 mm from the
// visible edge, while the visible range stays.
TEST(CameraAdjustPattern, FieldsOffsetsAndScalesPlaceThePattern)
{
    constexpr int kDpi = 300;
    constexpr double kHalfFieldMm = 5 * 25.4;
    OpticsConfig config = ThreeTenInchCameras();
    const SheetOptions options = PatternOneFor(config);
    const auto sheet = CSheet::Make(SheetKind::CameraAdjustPattern, 30.0, options);
    ASSERT_EQ(sheet->StripeBands().size(), 2u);
    const struct {
        double offsetMm, scalePercent;
    } cases[] = {{0.0, 0.0}, {0.35, 0.0}, {0.35, 0.5}, {0.0, -0.8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offsetMm << " mm, " << c.scalePercent << " %");
        const double offsetMm = c.offsetMm, k = 1 + c.scalePercent / 100;
        config.xOffsetInch = {0.0, offsetMm / 25.4, 0.0};
        config.xScaleErrorPercent = {0.0, c.scalePercent};
        const COpticalModel model(config, sheet);
        SensorState state = model.DefaultState();
        LineRequest r;
        r.dpiX = r.dpiY = kDpi;
        std::vector<uint8_t> line(model.LineBytes(r));
        model.RenderLine(r, state, line);
        const CameraLayout layout = model.Layout(0, kDpi);
        const CameraAdjustTruth t = CameraAdjustTruthOf(model, 1, kDpi, 1);
        EXPECT_EQ(t.visibleFirst, layout.light.first + 30);
        EXPECT_EQ(t.visibleLast, layout.light.first + 30 + 3000 - 1);
        EXPECT_NEAR(t.centreOffset, -2 * k * offsetMm / 0.7, 1e-6);
        // Outside the field every pixel is the unlit level; inside, the
        // first white line begins (offset cut) at the field's edge.
        const auto green = [&](int p) { return int(line[static_cast<size_t>(3 * (layout.pixels + p) + 1)]); };
        const int unlit = green(2);
        // (Each pixel's own dark level differs by a level or two.)
        EXPECT_NEAR(green(t.visibleFirst - 1), unlit, 3);
        EXPECT_NEAR(green(t.visibleLast + 1), unlit, 3);
        EXPECT_NEAR(green(layout.pixels - 10), unlit, 3) << "its own targets lie outside the field";
        if (k == 1.0)
            EXPECT_GT(green(t.visibleFirst + 3), unlit + 100);
        // The inner table's reference line (white line 20) from each edge,
        // its scan-width values and the size.
        const CameraAdjustTable inner = CameraAdjustTableOf(1, false);
        const double ppmm = kDpi / 25.4;
        const auto seen = [&](double mm, double offset) { return k * (mm - offset) - (k - 1) * kHalfFieldMm; };
        const double left = t.visibleFirst + seen(inner.start[20], offsetMm) * ppmm;
        EXPECT_GT(green(static_cast<int>(std::ceil(left)) + 2), unlit + 100);
        EXPECT_LT(green(static_cast<int>(std::floor(left)) - 3), unlit + 60);
        const double right = t.visibleLast + 1 - seen(inner.start[20], -offsetMm) * ppmm;
        EXPECT_GT(green(static_cast<int>(std::floor(right)) - 3), unlit + 100);
        EXPECT_LT(green(static_cast<int>(std::ceil(right)) + 2), unlit + 60);
        EXPECT_NEAR(t.swu[0], seen(inner.start[20], offsetMm) / 0.7, 1e-6);
        EXPECT_NEAR(t.swu[1], seen(inner.start[20], -offsetMm) / 0.7, 1e-6);
        // The centre's border runs from line 21's start to the pattern
        // distance: the inner edge, pattern position 3 with no offset and
        // no scale.
        const double border = t.visibleFirst + seen(inner.patternDistance, offsetMm) * ppmm;
        EXPECT_GT(green(static_cast<int>(std::floor(border)) - 3), unlit + 100);
        EXPECT_LT(green(static_cast<int>(std::ceil(border)) + 3), unlit + 60);
        EXPECT_NEAR(t.innerMm[0], seen(inner.patternDistance, offsetMm), 1e-6);
        EXPECT_NEAR(t.innerMm[1], seen(inner.patternDistance, -offsetMm), 1e-6);
        EXPECT_NEAR(t.patternPosition[0], (seen(inner.patternDistance, offsetMm) - inner.patternDistance) / 0.7 + 3, 1e-6);
        EXPECT_NEAR(t.patternPosition[1], (seen(inner.patternDistance, -offsetMm) - inner.patternDistance) / 0.7 + 3, 1e-6);
        if (c.offsetMm == 0 && c.scalePercent == 0) {
            EXPECT_NEAR(t.patternPosition[0], 3.0, 1e-6);
            EXPECT_NEAR(t.patternPosition[1], 3.0, 1e-6);
        }
        EXPECT_NEAR(t.sizeRatio, seen(inner.patternDistance, 0) / inner.patternDistance, 1e-6);
    }
}

// The adjustment station's scan-width screw and centering: a turn lowers
// the magnification by the model's amount, so both pattern positions grow
// alike (the inner edges move away from the visible edges); the centering
// moves L and R by half its units each, the two opposite ways, and leaves
// their sum. The setting found for a wanted sum and difference gives them.
TEST(CameraAdjustPattern, TheScanWidthScrewAndTheCenteringMoveThePatternPositions)
{
    constexpr int kDpi = 300;
    const OpticsConfig config = ThreeTenInchCameras();
    const SheetOptions options = PatternOneFor(config);
    const COpticalModel model(config, CSheet::Make(SheetKind::CameraAdjustPattern, 30.0, options));
    const CameraAdjustTable inner = CameraAdjustTableOf(1, false);
    // With the field's middle 127 mm from either edge, a scale k puts the
    // inner edge k (d - 127) + 127 mm from the visible edge.
    const auto expected = [&](double turns, double centering) {
        const double k = 1 + ScanWidthScrewScalePercent(turns) / 100;
        const double offsetMm = CenteringOffsetInch(centering) * 25.4;
        const auto side = [&](double offset) {
            return (k * (inner.patternDistance - offset) - (k - 1) * 127.0 - inner.patternDistance) / 0.7 + 3;
        };
        return std::array<double, 2>{side(offsetMm), side(-offsetMm)};
    };
    double previousSum = 0;
    for (double turns : {-4.0, -1.0, 0.0, 1.0, 2.5}) {
        for (double centering : {0.0, 0.8, -0.5}) {
            SCOPED_TRACE(testing::Message() << turns << " turns, centering " << centering);
            const std::array<double, 2> lr = ScanWidthTruthOf(model, 1, kDpi, 1, {turns, centering});
            const std::array<double, 2> want = expected(turns, centering);
            EXPECT_NEAR(lr[0], want[0], 1e-6);
            EXPECT_NEAR(lr[1], want[1], 1e-6);
            EXPECT_NEAR(lr[0] - lr[1], centering * (1 + ScanWidthScrewScalePercent(turns) / 100), 1e-6);
        }
        const std::array<double, 2> lr = ScanWidthTruthOf(model, 1, kDpi, 1, {turns, 0});
        if (turns > -4.0)
            EXPECT_GT(lr[0] + lr[1], previousSum) << "a turn widens the scan width";
        previousSum = lr[0] + lr[1];
    }
    // The other cameras stay where they were.
    const OpticsConfig set = WithScanWidthSetting(model, 1, {3.0, 0.8});
    EXPECT_EQ(set.xScaleErrorPercent, (std::vector<double>{0.0, -3 * kScanWidthScrewPercentPerTurn, 0.0}));
    EXPECT_DOUBLE_EQ(set.xOffsetInch[0], 0.0);
    EXPECT_DOUBLE_EQ(set.xOffsetInch[2], 0.0);
    // The misadjusted camera of the wizard's run: a scan width of 5.2 units
    // with its centering 0.8 off.
    const ScanWidthSetting off = ScanWidthSettingFor(model, 1, kDpi, 1, 5.2, 0.8);
    const std::array<double, 2> lr = ScanWidthTruthOf(model, 1, kDpi, 1, off);
    EXPECT_NEAR(lr[0] + lr[1], 5.2, 1e-6);
    EXPECT_NEAR(lr[0] - lr[1], 0.8, 1e-6);
    EXPECT_LT(off.screwTurns, 0.0);
}

// The vertical positioning steps: step k of a band (0 at its top) prints
// the outermost k gaps of every side bridged, so the camera's first white
// line reaches to line k's end; the band's middle row is step 7 (8 of the
// 15 gaps resolved); the gaps from 15 inwards and the reference line stay.
TEST(CameraAdjustPattern, VerticalStepsBridgeTheOuterGaps)
{
    SheetOptions options;
    options.cameraInch = 10.0;
    options.cameraAdjust.pattern = 1;
    options.cameraAdjust.cameras = 3;
    options.cameraAdjust.overlapInch = 0.2;
    options.cameraAdjust.fieldInch = {{0.1, 10.1}, {0.1, 10.1}, {0.1, 10.1}};
    const auto plain = CSheet::Make(SheetKind::CameraAdjustPattern, 30.0, options);
    options.cameraAdjust.verticalSteps = true;
    const auto stepped = CSheet::Make(SheetKind::CameraAdjustPattern, 30.0, options);
    ASSERT_EQ(stepped->StripeBands().size(), 30u);
    const auto& o = options.cameraAdjust;
    const StripeBand* whole = plain->StripeBandAt(o.topInch + 0.01, o.topInch + 0.02);
    ASSERT_NE(whole, nullptr);
    const CameraAdjustTable end = CameraAdjustTableOf(1, true);
    const double step = o.bandInch / 15;
    const struct {
        double rowInBand;
        int step;
    } cases[] = {{0.2 * step, 0}, {1.5 * step, 1}, {o.bandInch / 2, 7}, {o.bandInch - 0.2 * step, 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        const double y = o.topInch + c.rowInBand;
        const StripeBand* band = stepped->StripeBandAt(y, y + 1.0 / 600);
        ASSERT_NE(band, nullptr);
        // The even cameras A and C: four sides, k stripes fewer on each.
        EXPECT_EQ(band->stripes.size(), whole->stripes.size() - 4u * static_cast<size_t>(c.step));
        // Camera A's left side starts at 0 (its light starts half the overlap
        // before the sheet, its field 0.1 inch later).
        const auto k = static_cast<size_t>(c.step);
        EXPECT_NEAR(band->stripes[0].first, end.start[0] / 25.4, 1e-12);
        EXPECT_NEAR(band->stripes[0].second, end.end[k] / 25.4, 1e-12);
        EXPECT_NEAR(band->stripes[1].first, end.start[k + 1] / 25.4, 1e-12);
    }
    // The odd cameras' band steps the same way one stagger earlier.
    const double odd = o.topInch - o.staggerInch + o.bandInch / 2;
    const StripeBand* b = stepped->StripeBandAt(odd, odd + 1.0 / 600);
    const StripeBand* bWhole = plain->StripeBandAt(odd, odd + 1.0 / 600);
    ASSERT_TRUE(b && bWhole);
    EXPECT_EQ(b->stripes.size(), bWhole->stripes.size() - 2u * 7u);
}

TEST(LightDrift, StepsOncePerBlockOfLines)
{
    OpticsConfig config = Exact(2);
    config.lightDriftPerBlock = {0.5};
    config.lightDriftBlockLines = 3;
    config.ledScale = 0.5;  // the white well below the clip
    const COpticalModel model(config, CSheet::Make(SheetKind::Chart, 16.0));
    const struct {
        int camera;
        std::uint64_t line;
        double drift;
    } cases[] = {{0, 0, 0.0}, {0, 2, 0.0}, {0, 3, 0.5}, {0, 299, 49.5}, {1, 300, 0.0}, {-1, 300, 0.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(model.LightDrift(c.camera, c.line), c.drift) << c.camera << " " << c.line;
    // Rendered: the light pixels rise by the drift, the unlit ones stay.
    LineRequest r;
    r.dpiX = r.dpiY = 300;
    std::vector<uint8_t> first(model.LineBytes(r)), later(model.LineBytes(r));
    model.RenderLine(r, model.DefaultState(), first);
    r.line = 60;  // 20 blocks: 10 levels
    model.RenderLine(r, model.DefaultState(), later);
    const CameraLayout layout = model.Layout(0, 300);
    const size_t light = static_cast<size_t>(3 * (layout.light.first + 500) + 1);
    EXPECT_EQ(later[light] - first[light], 10);
    EXPECT_EQ(later[1], first[1]) << "the unlit lead-in";
    EXPECT_EQ(later[light + 3 * static_cast<size_t>(layout.pixels)], first[light + 3 * static_cast<size_t>(layout.pixels)])
        << "camera B drifts not";
}

TEST(CameraSheets, NamesAreKnown)
{
    EXPECT_EQ(SheetKindByName("line-pattern"), SheetKind::LinePattern);
    EXPECT_EQ(SheetKindByName("camera-adjust"), SheetKind::CameraAdjustPattern);
    EXPECT_STREQ(SheetKindName(SheetKind::LinePattern), "line-pattern");
    EXPECT_STREQ(SheetKindName(SheetKind::CameraAdjustPattern), "camera-adjust");
}

}  // namespace

namespace {

// Glass dust seen through a lens blur: without blur the plain overlap law;
// with it a footprint beside the particle darkens a little, one inside it
// lightens a little, and the particle's darkening over a run of footprints
// stays what it was (the blur moves light, it makes none).
TEST(BlurredGlassDust, SpreadsTheParticleAndKeepsItsDarkening)
{
    const std::vector<COpticalModel::Dust> dust{{1.0, 0.1, 0.2}};
    struct Case {
        double x0, x1, sigma, expected, tolerance;
        const char* what;
    };
    const Case cases[] = {
        {0.90, 0.95, 0.0, 1.0, 1e-12, "beside it, no blur: clear"},
        {0.96, 1.00, 0.0, 0.2, 1e-12, "inside it, no blur: its transmission"},
        {0.94, 0.96, 0.0, 0.6, 1e-12, "half on it, no blur: half its darkening"},
        {0.94, 0.96, 0.003, 0.6, 1e-9, "half on it, blurred: the same by symmetry"},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(COpticalModel::TransmissionOf(dust, c.x0, c.x1, c.sigma), c.expected, c.tolerance) << c.what;
    EXPECT_LT(COpticalModel::TransmissionOf(dust, 0.945, 0.948, 0.003), 1.0);
    EXPECT_GT(COpticalModel::TransmissionOf(dust, 0.952, 0.955, 0.003), 0.2);
    double plain = 0, blurred = 0;
    for (int i = 0; i < 400; ++i) {
        const double x0 = 0.8 + i * 0.001;
        plain += 1 - COpticalModel::TransmissionOf(dust, x0, x0 + 0.001, 0.0);
        blurred += 1 - COpticalModel::TransmissionOf(dust, x0, x0 + 0.001, 0.003);
    }
    EXPECT_NEAR(blurred, plain, 1e-6 * plain);
}


// A glass particle over the paper: over white its shadow alone (the plain
// transmission law), over black paper the light it scatters back outshines
// the paper (a peak), a wire that scatters nothing darkens either paper, and
// beside the particle the paper is as it is, blurred or not.
TEST(GlassDustOverPaper, DipOverWhitePeakOverBlack)
{
    const std::vector<COpticalModel::Dust> dust{{1.0, 0.1, 0.5, 0.3}};
    const std::vector<COpticalModel::Dust> wire{{1.0, 0.1, 0.5, 0.0}};
    struct Case {
        const char* what;
        const std::vector<COpticalModel::Dust>* on;
        double refl, x0, x1, sigma, expected;
    };
    const Case cases[] = {
        {"white under the particle: its shadow", &dust, 0.9, 0.97, 1.0, 0.0, 0.45},
        {"white half on it: half the shadow", &dust, 0.9, 0.94, 0.96, 0.0, 0.9 * 0.75},
        {"black under the particle: its scattered light", &dust, 0.03, 0.97, 1.0, 0.0, 0.015 + (0.15 - 0.03)},
        {"black half on it: half the scattered light", &dust, 0.03, 0.94, 0.96, 0.0, 0.03 * 0.75 + (0.075 - 0.03)},
        {"black beside it", &dust, 0.03, 0.8, 0.85, 0.0, 0.03},
        {"black beside it, blurred", &dust, 0.03, 0.8, 0.85, 0.003, 0.03},
        {"black under a wire: its shadow", &wire, 0.03, 0.97, 1.0, 0.0, 0.015},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(COpticalModel::DustedOf(*c.on, c.refl, c.x0, c.x1, c.sigma), c.expected, 1e-9) << c.what;
    // Where the paper meets the scattered light the two laws join.
    EXPECT_NEAR(COpticalModel::DustedOf(dust, 0.15, 0.97, 1.0, 0.0), 0.075, 1e-12);
    // Blurred, the particle's extra light over a run of footprints is kept.
    double plain = 0, blurred = 0;
    for (int i = 0; i < 400; ++i) {
        const double x0 = 0.8 + i * 0.001;
        plain += COpticalModel::DustedOf(dust, 0.0, x0, x0 + 0.001, 0.0);
        blurred += COpticalModel::DustedOf(dust, 0.0, x0, x0 + 0.001, 0.003);
    }
    EXPECT_NEAR(blurred, plain, 1e-6 * plain);
    EXPECT_NEAR(plain, 0.1 * 0.5 * 0.3 / 0.001, 1e-6);
}

}  // namespace
