// The A2 light path sheet: its truth, the lines a page-mode line shows where
// the truth puts them, and the station's paper set-up on the platform clock.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "emulated_scanner.h"
#include "emulator/a2_light_path.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "platform/clock.h"

using namespace qlnemu;
using namespace qlnemu::optics;

namespace {

// Settings for one camera and a 2 inch light path sheet, with noise switched off so that rendered
// lines can be held against the computed truth to a fraction of a pixel. A refused preset marks
// the test failed but the settings are still returned.
ScannerSettings LightPathStation(bool newScanner, int dpi) {
    ScannerSettings s;
    s.serial = "A2LP00000001";
    s.optics.noise = false;
    s.optics.cameras = 1;
    s.optics.sheet = SheetKind::A2LightPath;
    s.optics.a2LightPath.newScanner = newScanner;
    s.optics.a2LightPath.dpi = dpi;
    s.optics.a2LightPath.lengthInch = 2.0;
    EXPECT_TRUE(ApplyOpticsPreset("cis-level", s));
    return s;
}

// Checks the formulas alone, without a rendered line, for newer and older scanners, on a page of
// 3200 columns with the rear strip asked for at column 2549.
TEST(A2LightPathTruth, PlanesSpacingTiltBowAndCentre) {
    struct Case {
        bool newScanner;
        int spacing;
        double nominal;
    } cases[] = {{true, 12, 400 / 25.4}, {false, 14, 3.0}};
    for (const Case& c : cases) {
        A2LightPathSpec spec;
        spec.newScanner = c.newScanner;
        spec.lengthInch = 2.0;
        const A2LightPathTruth t(spec, 3200, 2549);
        EXPECT_EQ(t.Spacing(), c.spacing);
        EXPECT_DOUBLE_EQ(t.NominalPx(), c.nominal);
        for (int side : {kA2Front, kA2Rear}) {
            // Red furthest, each plane one spacing from the next; the tilt per inch.
            EXPECT_DOUBLE_EQ(t.OffsetPx(side, 0, 1.0) - t.OffsetPx(side, 1, 1.0), c.spacing);
            // Rows 0.5 and 1.5 are one inch apart and even about the sheet's middle, so a bow that
            // is the same on both halves drops out and the tilt of one inch remains.
            EXPECT_DOUBLE_EQ(t.OffsetPx(side, 2, 1.5) - t.OffsetPx(side, 2, 0.5), spec.tiltPxPerInch[side]);
            // The bow: none at the ends, its size at the middle, blue only.
            EXPECT_DOUBLE_EQ(t.BowPx(side, 0.0), 0.0);
            EXPECT_DOUBLE_EQ(t.BowPx(side, 2.0), 0.0);
            EXPECT_DOUBLE_EQ(t.BowPx(side, 1.0), spec.blueBowPx[side]);
            EXPECT_DOUBLE_EQ(t.FirstCentre(side, 0, 1.0), t.FirstCentre(side, 0, 0.0));
            // The second line lies outwards: front to the right, rear to the left.
            const double d = t.SecondCentre(side, 1, 1.0) - t.FirstCentre(side, 1, 1.0);
            // The gap is the nominal distance plus the plane's own offset. Subtracting two centres
            // can cost the last bits, hence a tolerance rather than equality.
            EXPECT_NEAR(d, (side == kA2Front ? 1 : -1) * (c.nominal + t.OffsetPx(side, 1, 1.0)), 1e-12);
        }
        // The front strip takes the last 400 columns, here from 2800. The given rear column counts
        // for the newer scanners only; the older ones have that strip at column 0.
        EXPECT_EQ(t.StripStart(kA2Front), 3200 - 400);
        EXPECT_EQ(t.StripStart(kA2Rear), c.newScanner ? 2549 : 0);
    }
}

// Where a channel of a rendered line is darkest near a column (the darkness
// centroid over +-r columns).
double DarkCentre(const std::vector<std::uint8_t>& line, int channel, double around, int r) {
    // The caller keeps the whole window inside the line. With levels 200, 100, 0, 100, 200 in
    // columns 8 to 12 the paper is 200, the weights are 0, 100, 200, 100, 0 and the result is 4000
    // / 400 = 10.
    double sum = 0, weight = 0;
    double paper = 0;
    for (int x = static_cast<int>(around) - r; x <= static_cast<int>(around) + r; ++x)
        paper = std::max<double>(paper, line[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(channel)]);
    for (int x = static_cast<int>(around) - r; x <= static_cast<int>(around) + r; ++x) {
        const double dark = paper - line[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(channel)];
        sum += dark * x;
        weight += dark;
    }
    // A window of one single level has no centre; -1 is no column, so the closeness check on it
    // fails.
    return weight > 0 ? sum / weight : -1;
}

TEST(A2LightPathSheet, PageLineShowsTheLinesWhereTheTruthPutsThem) {
    struct Case {
        bool newScanner;
        int dpi;
    } cases[] = {{true, 400}, {true, 600}, {false, 400}};
    for (const Case& c : cases) {
        const ScannerSettings s = LightPathStation(c.newScanner, c.dpi);
        const OpticsConfig config = OpticsConfigOf(s);
        SheetOptions options;
        options.a2LightPathLengthInch = 2.0;
        // Two models are needed: the rear strip is placed from the page range, which a model has
        // to give, so a plain one is built first and the real sheet is made from it.
        const COpticalModel plain(config, CSheet::Make(SheetKind::A2LightPath, config.cameras * config.cameraInch, options));
        // The rear strip starts 10 columns past the end of the page range. Sheet and truth must
        // get the same value, or the expected columns would not match the drawn ones.
        const int rear = plain.PageStartStop(0, config.opticalDpi).second + 10;
        const COpticalModel model(config, MakeA2LightPathSheet(plain, s.optics.a2LightPath, rear));
        const A2LightPathTruth truth(s.optics.a2LightPath, PageColumnCount(model, c.dpi), rear);
        LineRequest r;
        r.cameraMode = false;
        r.dpiX = r.dpiY = c.dpi;
        r.windowWidth = model.WidthInch();
        r.row = 1.0;
        // The page range the station builds from the DPI mode's (buffer 146).
        r.startStop = {model.StartStopAt(0, model.PageStartStop(0, config.opticalDpi), config.opticalDpi, c.dpi)};
        std::vector<std::uint8_t> line(static_cast<std::size_t>(model.LineBytes(r)));
        model.RenderLine(r, model.DefaultState(), line);
        ASSERT_EQ(static_cast<int>(line.size()), 3 * truth.PageColumns());
        for (int side : {kA2Front, kA2Rear})
            for (int colour = 0; colour < 3; ++colour) {
                const double first = truth.StripStart(side) + truth.FirstCentre(side, colour, r.row);
                const double second = truth.StripStart(side) + truth.SecondCentre(side, colour, r.row);
                // The older scanners' planes lie a few pixels apart: a narrow look.
                const int reach = c.newScanner ? 5 : 1;
                // A quarter of a pixel can be resolved because the centroid weighs the
                // neighbouring columns too, 11 in all with a reach of 5 and 3 with a reach of 1.
                EXPECT_NEAR(DarkCentre(line, colour, first, reach), first, 0.25)
                    << "side " << side << " colour " << colour << " dpi " << c.dpi;
                EXPECT_NEAR(DarkCentre(line, colour, second, reach), second, 0.25)
                    << "side " << side << " colour " << colour << " dpi " << c.dpi;
            }
    }
}

TEST(A2LightPathSheet, StartStopMarksTakeTheStripsPlaceInTheirRows) {
    for (const bool newScanner : {true, false}) {
        ScannerSettings s = LightPathStation(newScanner, 600);
        // The marks fill rows 0.5 to 1.5 of the 2 inch sheet, so row 1.0 below shows them and row
        // 1.8 shows the strips again.
        s.optics.a2LightPath.marksFromInch = 0.5;
        s.optics.a2LightPath.marksToInch = 1.5;
        const OpticsConfig config = OpticsConfigOf(s);
        SheetOptions options;
        options.a2LightPathLengthInch = 2.0;
        const COpticalModel plain(config, CSheet::Make(SheetKind::A2LightPath, config.cameras * config.cameraInch, options));
        const int rear = plain.PageStartStop(0, config.opticalDpi).second + 10;
        const COpticalModel model(config, MakeA2LightPathSheet(plain, s.optics.a2LightPath, rear));
        const A2LightPathTruth truth(s.optics.a2LightPath, PageColumnCount(model, 600), rear);
        ASSERT_TRUE(truth.HasMarks());
        EXPECT_DOUBLE_EQ(truth.MarkCentre(0, 1), 150.0);
        // The right mark mirrors the left one from the last column, and colour 2 lies 2 columns
        // further: on a page of 3200 columns this would be 3199 - 150 + 2 = 3051.
        EXPECT_DOUBLE_EQ(truth.MarkCentre(1, 2), truth.PageColumns() - 1 - 150.0 + 2.0);
        auto render = [&](double row) {
            LineRequest r;
            r.cameraMode = false;
            r.dpiX = r.dpiY = 600;
            r.windowWidth = model.WidthInch();
            r.row = row;
            r.startStop = {model.StartStopAt(0, model.PageStartStop(0, config.opticalDpi), config.opticalDpi, 600)};
            std::vector<std::uint8_t> line(static_cast<std::size_t>(model.LineBytes(r)));
            model.RenderLine(r, model.DefaultState(), line);
            return line;
        };
        // In the band: each plane dark at its own offset, the strips (their
        // first lines, the front K-plate) gone; outside it the strips.
        const auto band = render(1.0);
        const auto strips = render(1.8);
        for (int end = 0; end < 2; ++end)
            for (int colour = 0; colour < 3; ++colour) {
                const double mark = truth.MarkCentre(end, colour);
                EXPECT_NEAR(DarkCentre(band, colour, mark, 5), mark, 0.25) << end << " " << colour << " " << newScanner;
                const auto at = static_cast<std::size_t>(std::lround(mark)) * 3 + static_cast<std::size_t>(colour);
                EXPECT_LT(band[at], strips[at] / 2) << end << " " << colour;
            }
        // Green levels at the front strip's first line and 5 columns into the strip. Both are dark
        // outside the band, and must be more than twice as bright inside it, where the strip is
        // gone.
        for (const double column : {truth.StripStart(kA2Front) + truth.FirstCentre(kA2Front, 1, 1.0),
                                    truth.StripStart(kA2Front) + 5.0}) {
            const auto at = static_cast<std::size_t>(std::lround(column)) * 3 + 1;
            EXPECT_GT(band[at], 2 * strips[at]) << column << " " << newScanner;
        }
    }
}

TEST(A2LightPathSheet, ScanWidthPatternLiesAheadOfTheSheetWhereTheTruthPutsIt) {
    // The camera width decides the plate: 20 inches gives kind 1 and 36 inches kind 2, each with
    // its own distance from plate to field.
    struct Case {
        int dpi;
        double cameraInch;
        int kind;
        double distanceMm;
    } cases[] = {{400, 20.0, 1, 51.34}, {600, 20.0, 1, 51.34}, {400, 36.0, 2, 4.47}};
    for (const Case& c : cases) {
        const int dpi = c.dpi;
        ScannerSettings s = LightPathStation(true, dpi);
        s.optics.cameraInch = c.cameraInch;
        s.optics.a2LightPath.swuFromInch = -3.0;
        s.optics.a2LightPath.swuToInch = 0.0;
        const OpticsConfig config = OpticsConfigOf(s);
        SheetOptions options;
        options.a2LightPathLengthInch = 2.0;
        const COpticalModel plain(config, CSheet::Make(SheetKind::A2LightPath, config.cameras * config.cameraInch, options));
        const int rear = plain.PageStartStop(0, config.opticalDpi).second + 10;
        const COpticalModel model(config, MakeA2LightPathSheet(plain, s.optics.a2LightPath, rear));
        const A2LightPathTruth truth(s.optics.a2LightPath, PageColumnCount(model, dpi), rear);
        ASSERT_TRUE(truth.HasSwuPattern());
        const auto [first, last] = SwuBrightRange(model, dpi);
        const A2SwuTruth t = truth.Swu(first, last);
        const double perMm = dpi / 25.4;
        EXPECT_EQ(t.plateKind, c.kind) << t.fieldWidthMm;
        // At 400 dpi a millimetre holds 15.75 columns, so 51.34 mm is about 808 columns, and the
        // tolerance of two columns is 0.13 mm.
        EXPECT_NEAR((t.fieldLeft - t.leftPlate) / perMm, c.distanceMm, 2 / perMm);
        EXPECT_NEAR((t.rightPlate - t.fieldRight) / perMm, c.distanceMm, 2 / perMm);
        // With 3.2 on the left and 2.6 on the right, a wanted 6.0 leaves a deviation of 0.2, and
        // the centring is 0.3.
        EXPECT_NEAR(t.Deviation(6.0), 6.0 - t.leftSwu - t.rightSwu, 1e-12);
        EXPECT_NEAR(t.Centring(), (t.leftSwu - t.rightSwu) / 2, 1e-12);
        // Both plates on the lit part of the line.
        const CameraLayout layout = model.Layout(0, dpi);
        EXPECT_GT(t.leftPlate, layout.light.first + 20);
        EXPECT_LT(t.rightPlate, layout.light.second - 20);
        LineRequest r;
        r.cameraMode = true;
        r.dpiX = r.dpiY = dpi;
        r.windowWidth = model.WidthInch();
        r.row = -1680 / 1200.0;  // the adjust pattern position
        std::vector<std::uint8_t> line(static_cast<std::size_t>(model.LineBytes(r)));
        model.RenderLine(r, model.DefaultState(), line);
        ASSERT_GE(static_cast<int>(line.size()), 3 * layout.pixels);
        const auto g = [&](int column) { return int{line[static_cast<std::size_t>(column) * 3 + 1]}; };
        const int paper = g((t.leftPlate + t.fieldLeft) / 2);
        const int field = g((t.fieldLeft + t.fieldRight) / 2), plate = g(t.leftPlate);
        // The field between paper and plate, the plates dark but above 1.
        EXPECT_LT(field, paper * 3 / 4) << dpi;
        EXPECT_GT(field, 2 * plate) << dpi;
        EXPECT_GT(plate, 1) << dpi;
        EXPECT_LT(g(t.rightPlate), paper / 4) << dpi;
        EXPECT_GT(g(t.rightPlate), 1) << dpi;
        // The field's edges where the truth puts them, to a pixel.
        const int mid = (paper + field) / 2;
        EXPECT_GT(g(t.fieldLeft - 2), mid) << dpi;
        EXPECT_LT(g(t.fieldLeft + 1), mid) << dpi;
        EXPECT_LT(g(t.fieldRight - 1), mid) << dpi;
        EXPECT_GT(g(t.fieldRight + 2), mid) << dpi;
        // On the sheet itself the pattern is gone.
        r.row = 1.0;
        model.RenderLine(r, model.DefaultState(), line);
        EXPECT_GT(g(t.leftPlate), paper / 2) << dpi;
    }
}

// Goes through Begin alone, as the answer is already in the plan. A reply that is too short gives
// 0, which is none of the states the test expects.
std::uint8_t PaperStatus(CEmulatedScanner& scanner) {
    Requester who;
    who.connection = 1;
    std::array<std::uint8_t, 16> a{0x28, 0, 0x80, 0, 0, 0, 0, 0, 100};
    const Plan p = scanner.Begin(who, a);
    EXPECT_GE(p.dataIn.size(), 2u);
    return p.dataIn.size() >= 2 ? p.dataIn[1] : 0;
}

TEST(A2LightPathStation, PaperSetUpPassesLoadingAndPositioningBeforeReady) {
    // Declared before the scanner, so the manual clock is in place while the scanner is built and
    // is destroyed after it.
    plat::ScopedManualClock clock;
    ScannerSettings s = LightPathStation(false, 400);
    s.paperSetUpMs = 4000;
    CEmulatedScanner scanner(0, s, 1000);
    Requester who;
    who.connection = 1;
    const std::array<std::uint8_t, 16> send{0x2A, 0, 137, 0, 0, 3, 0, 0, 0};
    const Plan p = scanner.Begin(who, send);
    ASSERT_EQ(p.first[9], 0);
    if (p.expectData) {
        CommandLogEntry log;
        const StatusReply r = scanner.Finish(who, send, {}, log);
        ASSERT_EQ(r[9], 0);
    }
    // The advances add up: 0 and 1999 ms show 32, 2000 and 3999 ms show 34, and 4000 ms, the whole
    // set-up time, shows 48, as does a minute later. Each change is thus checked one millisecond
    // before its limit and right at it.
    struct Step {
        std::uint64_t advanceMs;
        std::uint8_t paper;
    } steps[] = {{0, 32}, {1999, 32}, {1, 34}, {1999, 34}, {1, 48}, {60000, 48}};
    for (const Step& step : steps) {
        clock.clock().Advance(step.advanceMs);
        EXPECT_EQ(PaperStatus(scanner), step.paper) << "after " << step.advanceMs;
    }
}

}  // namespace
