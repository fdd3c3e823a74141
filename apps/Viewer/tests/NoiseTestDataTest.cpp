// The noise test view's record and plot arithmetic: reading both noise
// forms (the gray plane, the cuts that keep every plane inside its bytes),
// the rounded averages, the fixed band, the marker rule and labels, and the
// zoom and scroll steps over sample indices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "NoiseTestFixtures.h"
#include "qln_test_root.h"
#include "viewer/NoiseTestData.h"

using namespace qln::viewer;
using namespace noisetestfixture;

namespace {

// GoogleTest builds a new fixture for each test, so every test and every parameter gets its own
// temporary folder and file names cannot collide between them.
class NoiseTestDataFiles : public ::testing::Test {
protected:
    // Puts the bytes into the test's folder and returns what Load takes as its path, so a file can
    // be made and read in one expression.
    std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
        return Write(root.path() + "/" + name, bytes);
    }
    plat::testing::TempRoot root;
};

// Samples that count upwards from a chosen start, wrapping at 256. Planes with different starts
// tell apart a wrong plane or a shifted read, which flat planes would hide.
std::vector<uint8_t> Ramp(size_t n, int from) {
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>((from + static_cast<int>(i)) % 256);
    return p;
}

}  // namespace

// A count of -1 means that nothing has been loaded, as opposed to 0 for a loaded file without
// samples. GetPlane has to give null in this state, so callers must check it before they read.
TEST_F(NoiseTestDataFiles, StartsAsTheRecordSays) {
    const NoiseTestData d;
    EXPECT_EQ(d.GetCount(), -1);
    EXPECT_EQ(d.GetLimit(), 5);
    EXPECT_TRUE(d.colour);
    EXPECT_FALSE(d.grayPresent);
    EXPECT_EQ(d.scannerWidth, -1);
    EXPECT_EQ(d.width, -1.0);
    EXPECT_EQ(d.generation, -1);
    for (const std::string* t : {&d.scannerName, &d.scannerId, &d.date, &d.time})
        EXPECT_EQ(*t, "Empty");
    EXPECT_EQ(d.GetPlane(), nullptr);
}

// The scanner width of 43248 at 5088 per unit gives 8.5. A missing generation key leaves 0 here,
// whereas ParseNoiseFile gives 4 for a colour file without it.
TEST_F(NoiseTestDataFiles, ColourConFileGivesItsPlanesKeysAndRoundedAverages) {
    NoiseTestData d;
    ASSERT_TRUE(d.Load(File("n.con", ConNoise(true, {{1, 2, 2}, {0, 0, 1}, {3, 3, 4}}))));
    EXPECT_EQ(d.GetCount(), 3);
    EXPECT_EQ(d.scannerName, "Bench 9");
    EXPECT_EQ(d.scannerWidth, 43248);
    EXPECT_DOUBLE_EQ(d.width, 8.5);
    EXPECT_EQ(d.generation, 0);  // no "Generation=" in the header
    // (sum + count / 2) / count: 5 -> 2, 1 -> 0, 10 -> 3.
    const int expected[3] = {2, 0, 3};
    for (int c = 0; c < 3; ++c) {
        d.selectedColour = c;
        EXPECT_EQ(d.GetAverage(), expected[c]) << c;
    }
    // This file ends after blue, so the index behind the three colours has no plane. The average
    // is then 0 and the pointer null, and callers need no range check of their own.
    d.selectedColour = 3;
    EXPECT_EQ(d.GetAverage(), 0);
    EXPECT_EQ(d.GetPlane(), nullptr);
}

struct GrayCase {
    const char* name;
    size_t grayBytes;
    bool present;
};
// The fixture already derives from Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class GrayPlane : public NoiseTestDataFiles, public ::testing::WithParamInterface<GrayCase> {};

// Bytes after blue count as a gray plane from 101 upwards; up to 100 they are ignored. A short
// gray plane does not reduce the count, unlike a short blue one: it is filled up with zeros, and a
// longer one is cut to the count.
TEST_P(GrayPlane, MoreThanAHundredBytesAfterBlueAreAGrayPlane) {
    const GrayCase& c = GetParam();
    const size_t n = 400;
    NoiseTestData d;
    ASSERT_TRUE(d.Load(File("g.con", ConNoise(true, {Flat(n, 10), Flat(n, 20), Flat(n, 30)}, Flat(c.grayBytes, 77)))));
    EXPECT_EQ(d.GetCount(), static_cast<int>(n));
    EXPECT_EQ(d.grayPresent, c.present);
    d.selectedColour = kNoiseTestGray;
    ASSERT_EQ(d.GetPlane() != nullptr, c.present);
    // Without a gray plane the pointer is null, so the test has to stop before the samples are
    // read.
    if (!c.present)
        return;
    const uint8_t* gray = d.GetPlane();
    // The filled zeros take part in the average, which divides by the full count. With 101 bytes
    // held it is (77 x 101 + 200) / 400 = 19, with 400 or 900 it is 77.
    const size_t held = std::min(c.grayBytes, n);
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(gray[i], i < held ? 77 : 0) << i;
    EXPECT_EQ(d.GetAverage(), static_cast<int>((77 * held + n / 2) / n));
}
INSTANTIATE_TEST_SUITE_P(Cases, GrayPlane,
                         ::testing::Values(GrayCase{"None", 0, false}, GrayCase{"ThreeBytes", 3, false},
                                           GrayCase{"AHundred", 100, false}, GrayCase{"AHundredAndOne", 101, true},
                                           GrayCase{"Whole", 400, true}, GrayCase{"Longer", 900, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Held and declared are set separately so that the header can contradict the bytes. The count that
// is kept is the smaller of the two.
struct BinaryCase {
    const char* name;
    int held;      // samples per plane in the file
    int declared;  // offset 28
    int count;     // what the record keeps
};
class BinaryCut : public NoiseTestDataFiles, public ::testing::WithParamInterface<BinaryCase> {};

// The planes are located by the bytes present, not by the declared count. With 500 held and 300
// declared, green starts at 48 + 500 = 548; a start at 348 would read red samples as green.
TEST_P(BinaryCut, PlanesAreFilledOnlyToTheCountAndTheBytesPresent) {
    const BinaryCase& c = GetParam();
    const std::vector<uint8_t> bytes = BinaryNoise(c.held, c.declared);
    NoiseTestData d;
    ASSERT_TRUE(d.Load(File("b.con", bytes)));
    EXPECT_EQ(d.GetCount(), c.count);
    EXPECT_FALSE(d.grayPresent);
    EXPECT_DOUBLE_EQ(d.width, 8.5);
    // The binary form fills scannerId with this text, while the .con form puts it into
    // scannerName.
    EXPECT_EQ(d.scannerId, "Bench 9");
    for (int colour = 0; colour < 3; ++colour) {
        ASSERT_EQ(d.planes[static_cast<size_t>(colour)].size(), static_cast<size_t>(c.count));
        d.selectedColour = colour;
        const uint8_t* p = d.GetPlane();
        ASSERT_NE(p, nullptr);
        // Each plane starts a third of the bytes between header and trailer on.
        const uint8_t* from = bytes.data() + 48 + static_cast<size_t>(colour) * static_cast<size_t>(c.held);
        EXPECT_EQ(std::memcmp(p, from, static_cast<size_t>(c.count)), 0) << colour;
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, BinaryCut,
                         ::testing::Values(BinaryCase{"AsDeclared", 300, 300, 300},
                                           BinaryCase{"MoreThanDeclared", 500, 300, 300},
                                           BinaryCase{"FewerThanDeclared", 500, 800, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

// Blue comes last, so bytes missing at the end are missing from blue alone: 300 - 120 = 180. Red
// and green are cut to the same 180, which keeps one index valid in all planes.
TEST_F(NoiseTestDataFiles, ConFileWithFewerBytesThanItsWidthKeepsTheWholeSamples) {
    std::vector<uint8_t> bytes = ConNoise(true, {Ramp(300, 0), Ramp(300, 1), Ramp(300, 2)});
    bytes.resize(bytes.size() - 120);  // blue loses 120 samples
    NoiseTestData d;
    ASSERT_TRUE(d.Load(File("short.con", bytes)));
    EXPECT_EQ(d.GetCount(), 180);
    for (const auto& p : {d.planes[0], d.planes[1], d.planes[2]})
        EXPECT_EQ(p.size(), 180u);
    // The last sample kept is checked by value, (2 + 179) % 256 = 181, so a blue plane read from a
    // shifted start fails here.
    EXPECT_EQ(d.planes[2][179], Ramp(300, 2)[179]);
}

// One sample more than the plane maximum of 100000, the smallest width that has to be cut. The
// plane itself is held to the limit as well as the count, and it sits in slot 1 because the file
// is monochrome.
TEST_F(NoiseTestDataFiles, AWidthBeyondThePlaneSizeIsCutAndNothingIsWrittenPast) {
    const size_t n = 100001;
    NoiseTestData d;
    ASSERT_TRUE(d.Load(File("wide.con", ConNoise(false, {Ramp(n, 0)}))));
    EXPECT_EQ(d.GetCount(), kNoisePlaneMax);
    EXPECT_EQ(d.planes[1].size(), static_cast<size_t>(kNoisePlaneMax));
    EXPECT_FALSE(d.colour);
}

// Load must not touch the record until the new file has been accepted, so that the view can go on
// showing the last good measurement. Each refused file is followed by the same checks of the old
// values.
TEST_F(NoiseTestDataFiles, RefusedFilesLeaveTheRecordAsItWas) {
    NoiseTestData d;
    ASSERT_TRUE(d.Load(File("good.con", ConNoise(false, {Flat(200, 90)}))));
    // The text is a proper header apart from its data pointer of 5000, which lies far behind the
    // file's last byte.
    std::string beyond = "[Noise Test]\nDataPointer=      5000\nWidth=200\nColorScanner=FALSE\n";
    beyond.append(200, 'x');
    const std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(beyond.begin(), beyond.end()),  // DataPointer beyond the file's end
        std::vector<uint8_t>(91, 0),                          // neither form
        {},                                                   // empty
    };
    int i = 0;
    for (const auto& b : bad) {
        EXPECT_FALSE(d.Load(File("bad" + std::to_string(i++) + ".con", b)));
        EXPECT_EQ(d.GetCount(), 200);
        EXPECT_EQ(d.GetAverage(), 0);  // red of a monochrome measurement
        d.selectedColour = kNoiseTestGreen;
        EXPECT_EQ(d.GetAverage(), 90);
        // The next pass expects the average of red, 0, before it selects green. Without this line
        // it would read 90 there and fail.
        d.selectedColour = kNoiseTestRed;
    }
    EXPECT_FALSE(d.Load(root.path() + "/missing.con"));
    EXPECT_EQ(d.GetCount(), 200);
}

// The load succeeds with a count of 0, not -1. The 600 bytes behind the header are more than the
// hundred that make a gray plane, yet none is taken when there are no samples, and GetPlane stays
// null.
TEST_F(NoiseTestDataFiles, ANegativeWidthLoadsNoSamples) {
    std::string text = ConHeaderText(true, -1);
    text.append(600, 'x');
    NoiseTestData d;
    ASSERT_TRUE(d.Load(File("neg.con", std::vector<uint8_t>(text.begin(), text.end()))));
    EXPECT_EQ(d.GetCount(), 0);
    EXPECT_EQ(d.GetPlane(), nullptr);
    EXPECT_FALSE(d.grayPresent);
}

// ------------------------------------------------------------ band and marks

struct BandCase {
    const char* name;
    int count;
    bool banded;
};
class BandAbove100 : public ::testing::TestWithParam<BandCase> {};

// With 101 samples, 99 of 200 and two of 100, the average is 20000 / 101 = 198 and the band 188 to
// 207. The samples of 200 stay inside and the dip lies below. At 100 samples or fewer there is
// neither band nor mark, whatever the values.
TEST_P(BandAbove100, MarksOnlyAboveAHundredSamplesAndTheBandIsFivePercent) {
    const BandCase& c = GetParam();
    std::vector<uint8_t> p = Flat(static_cast<size_t>(c.count), 200);
    // Two low samples are needed here, because a dip of one sample gets no mark and the banded
    // cases would have nothing to show.
    p[10] = p[11] = 100;
    const NoiseTestPlot plot = NoiseTestLimitMarks(p.data(), c.count, c.count / 2, 1, 400, 256);
    EXPECT_EQ(plot.banded, c.banded);
    EXPECT_EQ(plot.marks.empty(), !c.banded);
    if (c.banded) {
        const int avg = plot.band.average;
        EXPECT_EQ(plot.band.lower, avg * 95 / 100);
        EXPECT_EQ(plot.band.upper, avg * 105 / 100);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, BandAbove100,
                         ::testing::Values(BandCase{"Fifty", 50, false}, BandCase{"Hundred", 100, false},
                                           BandCase{"HundredAndOne", 101, true}, BandCase{"Thousand", 1000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A null plane is a permitted input, as when the chosen colour has none. The count of 1000 still
// makes the plot banded, around a stand-by average of 200, and no sample is read.
TEST(NoiseTestMarks, AnEmptySelectionHasTheAverage200) {
    const NoiseTestPlot plot = NoiseTestLimitMarks(nullptr, 1000, 500, 1, 400, 256);
    EXPECT_TRUE(plot.banded);
    EXPECT_EQ(plot.band.average, 200);
    EXPECT_EQ(plot.band.lower, 190);
    EXPECT_EQ(plot.band.upper, 210);
    EXPECT_TRUE(plot.marks.empty());
}

// The five samples from 38 to 42 all lie below the band and form one run with its lowest value at
// 40. The marker index is 39 but the value is still the 150 of sample 40, and x comes to (39 + 1)
// x 1000 / 1000 = 40.
TEST(NoiseTestMarks, MarkerStandsOneBeforeTheExtremeAndOneSampleDipsHaveNone) {
    std::vector<uint8_t> p = Flat(1000, 200);
    const uint8_t dip[5] = {180, 170, 150, 170, 185};
    std::memcpy(&p[38], dip, 5);
    // Peaks and dips are treated differently: this single low sample yields no mark, while the
    // single high one at 700 does, at 699. That makes two marks in all, in the order of the
    // samples.
    p[500] = 100;  // a dip of one sample
    p[700] = 250;  // a peak of one sample
    const NoiseTestPlot plot = NoiseTestLimitMarks(p.data(), 1000, 500, 1, 1000, 256);
    ASSERT_EQ(plot.marks.size(), 2u);
    EXPECT_TRUE(plot.marks[0].dip);
    EXPECT_EQ(plot.marks[0].index, 39);
    EXPECT_EQ(plot.marks[0].value, 150);
    EXPECT_EQ(plot.marks[0].x, (39 - 0 + 1) * 1000 / 1000);
    EXPECT_EQ(plot.marks[0].y0, (255 - 150) * 256 / 256);
    EXPECT_FALSE(plot.marks[1].dip);
    EXPECT_EQ(plot.marks[1].index, 699);
}

struct LabelCase {
    NoiseUnit unit;
    const char* text;
};
class NoiseTestLabels : public ::testing::TestWithParam<LabelCase> {};

// Marker 400 of 1000 over 8.5 SU stands at 400 x 8.5 / 1000 = 3.4 SU. The Cm label is a whole
// number here, 37, whereas NoiseMarkLabel gives that unit with one decimal.
TEST_P(NoiseTestLabels, LabelOfMarker400Of1000At8Point5Su) {
    EXPECT_EQ(NoiseTestMarkLabel(400, 8.5, 1000, GetParam().unit), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Units, NoiseTestLabels,
                         ::testing::Values(LabelCase{NoiseUnit::SU, "3.4"}, LabelCase{NoiseUnit::Inch, "14.4"},
                                           LabelCase{NoiseUnit::Cm, "37"}));

// The average is 199200 / 1000 = 199 and the lower edge of the band 189, so the ten samples of 120
// form the only run.
TEST(NoiseTestPlotPixels, GrayMarkersAndTheBandLines) {
    std::vector<uint8_t> p = Flat(1000, 200);
    for (int i = 300; i < 310; ++i)
        p[static_cast<size_t>(i)] = 120;
    std::vector<uint32_t> px;
    const int W = 500, H = 256;
    const NoiseTestPlot plot = DrawNoiseTestPlot(p.data(), 1000, 500, 1, kNoiseTestGray, W, H, px);
    ASSERT_EQ(plot.marks.size(), 1u);
    const NoiseMark& m = plot.marks[0];
    // The marker runs downwards from y0, so a pixel ten rows below its start must have the marker
    // colour. Pixels are stored row by row, hence the row times W plus the column.
    EXPECT_EQ(px[static_cast<size_t>(m.y0 + 10) * W + static_cast<size_t>(m.x)], 0x7F7F7Fu);
    // The band line is placed by 256 less the value, a marker by 255 less the value, so the two
    // scales are one apart. For 189 the line is in row 67. Column 5 is well left of the dip, where
    // no marker crosses the line.
    const int lowerRow = (256 - plot.band.lower) * H / 256;
    EXPECT_EQ(px[static_cast<size_t>(lowerRow) * W + 5], 0xFF0000u);
}

// ------------------------------------------------------------ zoom and scroll

TEST(NoiseTestViewZoom, ZoomingOutAtZoomOneCentresTheView) {
    // At zoom 1 the whole measurement is already visible, so zooming out only moves the centre to
    // 1000 / 2. The odd start of 123 makes sure that the move is seen.
    NoiseTestView v;
    v.centre = 123;
    v.zoom = 1;
    v.ZoomOut(1000);
    EXPECT_EQ(v.zoom, 1);
    EXPECT_EQ(v.centre, 500);
}

class NoiseTestZoomIn : public ::testing::TestWithParam<int> {};

// Each click doubles the zoom, from 2 to 16 in four steps, and takes the view to the place
// clicked. At the plot's edges the centre has to be moved inwards, or half the view would lie
// outside the samples. The parameter is a pixel within the plot, so the plot's left edge is added
// to it.
TEST_P(NoiseTestZoomIn, ViewStaysInsideTheSamples) {
    const int count = 1000, left = 10, width = 800;
    NoiseTestView v;
    v.Defaults(count);
    for (int step = 0; step < 4; ++step) {
        v.ZoomInAt(left + GetParam(), left, width, count);
        const int span = count / v.zoom;
        EXPECT_GE(v.centre - span / 2, 0) << step;
        EXPECT_LE(v.centre + span / 2, count) << step;
        const NoiseRange r = NoiseTestVisibleRange(count, v.centre, v.zoom);
        EXPECT_GE(r.first, 0) << step;
        EXPECT_LE(r.last, count - 1) << step;
        // At zoom 8 the span is 125 and each half 62, so 124 samples are visible and last less
        // first is 123, the span less 2.
        EXPECT_GE(r.last - r.first, span - 2) << step;  // the halves are whole numbers
    }
    EXPECT_EQ(v.zoom, 16);
}
INSTANTIATE_TEST_SUITE_P(Places, NoiseTestZoomIn, ::testing::Values(0, 1, 400, 798, 799));

// Doubling stops while at least one sample is left in view: 5 / 4 is 1, but 5 / 8 would be 0.
// Further clicks leave the zoom at 4.
TEST(NoiseTestViewZoom, ZoomStopsAtOneSampleAColumn) {
    NoiseTestView v;
    v.Defaults(5);
    for (int i = 0; i < 40; ++i)
        v.ZoomInAt(0, 0, 100, 5);
    EXPECT_EQ(v.zoom, 4);
}

// tracked is the thumb's place and matters for the two thumb codes alone; the others start from
// the bar's position and have 0 here.
struct ScrollCase {
    const char* name;
    int code;
    int from;
    int tracked;
    int to;
};
class NoiseTestScroll : public ::testing::TestWithParam<ScrollCase> {};

// At zoom 2 the page is 1000 / 2 = 500 and the last position 1000 - 500 + 1 = 501. A line step is
// a tenth of the page, so LineUp goes from 200 to 150, and LineDown from 480 would reach 530 and
// stops at 501.
TEST_P(NoiseTestScroll, StepsStayOnTheBarAndTheCentreFollows) {
    const ScrollCase& c = GetParam();
    NoiseTestView v;
    v.zoom = 2;
    v.centre = 500;
    NoiseTestView::Bar bar = v.ScrollBar(1000);
    EXPECT_EQ(bar.page, 500);
    EXPECT_EQ(bar.limit, 501);
    // Scroll works from the position in the bar passed to it, not from the view's centre of 500.
    // This lets each case begin where it wants.
    bar.position = c.from;
    const int pos = v.Scroll(c.code, bar, c.tracked, 1000);
    EXPECT_EQ(pos, c.to);
    // The position is the left edge of the view, so the centre is always half a page further on:
    // Bottom gives 501 and a centre of 751.
    EXPECT_EQ(v.centre, c.to + 250);
}
INSTANTIATE_TEST_SUITE_P(
    Codes, NoiseTestScroll,
    ::testing::Values(ScrollCase{"LineUpAtTheStart", NoiseTestView::LineUp, 0, 0, 0},
                      ScrollCase{"LineUp", NoiseTestView::LineUp, 200, 0, 150},
                      ScrollCase{"LineDownAtTheEnd", NoiseTestView::LineDown, 501, 0, 501},
                      ScrollCase{"LineDownNearTheEnd", NoiseTestView::LineDown, 480, 0, 501},
                      ScrollCase{"PageUpAtTheStart", NoiseTestView::PageUp, 0, 0, 0},
                      ScrollCase{"PageUp", NoiseTestView::PageUp, 400, 0, 0},
                      ScrollCase{"PageDown", NoiseTestView::PageDown, 0, 0, 500},
                      ScrollCase{"PageDownAtTheEnd", NoiseTestView::PageDown, 501, 0, 501},
                      ScrollCase{"Thumb", NoiseTestView::ThumbTrack, 0, 123, 123},
                      ScrollCase{"ThumbPosition", NoiseTestView::ThumbPosition, 0, 321, 321},
                      ScrollCase{"Top", NoiseTestView::Top, 300, 0, 0},
                      ScrollCase{"Bottom", NoiseTestView::Bottom, 3, 0, 501}),
    [](const auto& info) { return std::string(info.param.name); });
