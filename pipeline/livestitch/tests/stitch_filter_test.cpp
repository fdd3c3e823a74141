// The live stitch filters on synthetic cameras with laser lines of known
// position: measurement, tracking, the 25-line average, the seam warp, the
// flush, the acceptance tests and the bit-depth toggler.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "pipeline/livestitch/stitch_filter.h"
#include "scene.h"

using namespace LiveStitch;
using lstest::CSink;
using lstest::tScene;

namespace {

constexpr int kDpi = 100;  // ring of 100 lines, 4 pixels a millimetre, 196 pixels in 50 mm

struct tRig {
    int iLaser = 0;
    bool laserOnly = true;
    bool fast = false;
    std::unique_ptr<CStitchFilter> filter;
    CSink sink;

    explicit tRig(const tScene& s, int dpi = kDpi, bool fastMode = false, int helpers = 3) {
        // The flag is stored before the filter is built because the constructor call below takes
        // the member, not the argument.
        fast = fastMode;
        filter = fastMode ? std::make_unique<CStitchFilterF8>(0, nullptr, iLaser, laserOnly, fast)
                          : std::make_unique<CStitchFilter>(0, nullptr, iLaser, laserOnly, fast);
        filter->SetNext(&sink);
        filter->SetHelperThreads(helpers);
        const std::vector<int32_t> active(static_cast<size_t>(s.cams), s.px);
        // For W = 80 both lists hold 40 for each camera, and the first test expects the filter to
        // answer a StripWidth of 80 from that.
        const std::vector<int32_t> half(static_cast<size_t>(s.cams), s.W / 2);
        filter->SetCameras(s.cams, active, half, half);
        // Ratio 4 and a laser distance of 9 +- 2 mm. At 100 dpi that is 27.6 to 43.3 pixels, so
        // the scene's pair at 20 and 55, 35 pixels apart, can be accepted.
        filter->SetSettings(4.f, 9.f, 2.f);
        EXPECT_EQ(filter->BeginImage(5, s.Total(), 0, dpi, nullptr, 0), 0u);
    }
    void Put(const std::vector<uint16_t>& line) {
        // The buffer is asked for anew for every line. An ASSERT that fails leaves only Put, so
        // the loop of the calling test still goes on with its next line.
        uint8_t* b = filter->GetLineBuffer();
        ASSERT_NE(b, nullptr);
        std::memcpy(b, line.data(), line.size() * 2u);
        ASSERT_EQ(filter->PutLine(), 0u);
    }
};

// Laser position of line `which` (x1 or x2 at `c`) relative to its strip start.
double StripPosition(const std::vector<uint16_t>& line, int stripStart, double c) {
    // The window is 17 pixels wide, 8 to each side of the truncated centre: strip start 420 and c
    // = 20 give 432 to 448. That is wide enough for a spot moved by a pixel or two, and narrow
    // enough to keep the other laser line, 35 pixels away, out of the centroid. Without any laser
    // light Centroid gives -1, which lands far from every expected position.
    const int lo = stripStart + static_cast<int>(c) - 8, hi = stripStart + static_cast<int>(c) + 9;
    return lstest::Centroid(line, lo, hi, 20.f * 256.f) - stripStart;
}

}  // namespace

TEST(LiveStitchFilter, MeasuresEverySeamAndTheWarpMakesBothSidesMeet) {
    tScene s;
    s.cams = 3;
    tRig rig(s);
    ASSERT_EQ(rig.filter->StripWidth(), 80);
    ASSERT_EQ(rig.filter->Areas().size(), 2u);
    const auto line = s.Line();
    const int N = 160;
    for (int n = 0; n < N; ++n)
        rig.Put(line);
    // A line leaves only when the ring is full, so 99 lines are still held back: 160 lines in, 61
    // out.
    ASSERT_EQ(rig.sink.lines.size(), static_cast<size_t>(N - (kDpi - 1)));

    const auto& avg = rig.filter->Averages();
    for (int k = 0; k < 2; ++k) {
        // The averages are stored in pairs, entry 2k for the left side of seam k and 2k + 1 for
        // the right side; a and b are the strip positions of the first and second laser line.
        const tStitchMeasure L = avg[2 * k], R = avg[2 * k + 1];
        EXPECT_NEAR(L.a - R.a, s.shift[k], 0.3) << "seam " << k;
        EXPECT_NEAR(L.b - R.b, s.shift[k], 0.3) << "seam " << k;
        EXPECT_NEAR(L.a, s.x1, 0.5);
        EXPECT_NEAR(L.b, s.x2, 0.5);
        EXPECT_EQ(L.flag, kMeasureAccepted | kMeasureLocked);
        EXPECT_EQ(rig.filter->Track(k).bLocked, 1);
    }

    const auto out = rig.sink.Samples(rig.sink.lines.size() - 1);
    for (int k = 0; k < 2; ++k) {
        const int seam = s.Seam(k);
        for (double c : {static_cast<double>(s.x1), static_cast<double>(s.x2)}) {
            // c is a left strip coordinate, so the same laser line is looked for at c - shift on
            // the right: 20 becomes 17 at seam 0 and 22.5 at seam 1.
            const double inL = StripPosition(line, seam - s.W, c), inR = StripPosition(line, seam, c - s.shift[k]);
            ASSERT_NEAR(inL - inR, s.shift[k], 0.2) << "the scene itself";
            const double outL = StripPosition(out, seam - s.W, c), outR = StripPosition(out, seam, c - s.shift[k]);
            // Before the warp the two sides disagree by 3 and 2.5 pixels; less than one pixel may
            // remain.
            EXPECT_LT(std::fabs(outL - outR), 1.0) << "seam " << k << " laser at " << c;
        }
    }
    // Far from the seams the document is untouched.
    for (int x : {0, 100, 200, s.Total() - 150, s.Total() - 1})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out[static_cast<size_t>(x) * 3u + c], line[static_cast<size_t>(x) * 3u + c]) << x;
}

TEST(LiveStitchFilter, TheAverageIsTheMeanOfTheOldest25LinesOfTheRing) {
    tScene s;
    tRig rig(s);
    // The right camera of seam 0 drifts: every line has another disagreement.
    for (int n = 0; n < 140; ++n) {
        // The disagreement swings between -1 and 5 pixels with a period of about 126 lines, so a
        // window of 25 lines that is off by one gives another mean.
        s.shift[0] = 2.f + 3.f * std::sin(n * 0.05f);
        rig.Put(s.Line());
        if (n < 30)
            continue;
        // Exchange of line n averages the ring lines n + 1 .. n + 25.
        const auto& avg = rig.filter->Averages();
        for (int side = 0; side < 4; ++side) {
            // The sums are built in float and in line order, because ASSERT_FLOAT_EQ allows a
            // difference of only 4 units in the last place.
            float a = 0.f, b = 0.f;
            for (int k = 1; k <= 25; ++k) {
                // Line numbers count from the start of the image: n = 139 reads records 40 to 64.
                // For n = 30 they run from -69 to -45, so Record must also answer for ring places
                // ahead of the first line.
                const tStitchMeasure r = rig.filter->Record(n + k - kDpi, side);
                a += r.a;
                b += r.b;
            }
            ASSERT_FLOAT_EQ(avg[side].a, a / 25.f) << "line " << n << " side " << side;
            ASSERT_FLOAT_EQ(avg[side].b, b / 25.f);
            // The flag is not averaged; it is taken from the middle of the 25 lines, k = 13.
            ASSERT_EQ(avg[side].flag, rig.filter->Record(n + 13 - kDpi, side).flag);
        }
    }
    // The records follow the drift: the measured disagreement moves.
    const float early = rig.filter->Record(40, 0).a - rig.filter->Record(40, 1).a;
    const float late = rig.filter->Record(100, 0).a - rig.filter->Record(100, 1).a;
    EXPECT_GT(std::fabs(early - late), 0.5f);
}

TEST(LiveStitchFilter, AGapIsClosedByInterpolationWhenTheLaserReturns) {
    tScene s;
    tRig rig(s);
    const auto on = s.Line();
    s.laser = false;
    const auto off = s.Line();
    const int back = 130;
    for (int n = 0; n < back + 5; ++n)
        rig.Put(n >= 60 && n < back ? off : on);
    // The column sums keep the laser for 24 lines after it went off.
    const int gap = rig.filter->LongestGap();
    EXPECT_GE(gap, 40);
    // The laser is off for 70 lines, 60 to 129. Less the 24 lines that the sums bridge, about 46
    // remain, inside the limits 40 and 50.
    EXPECT_LE(gap, back - 60 - 20);
    EXPECT_EQ(rig.filter->Track(0).bLocked, 1);
    const tStitchMeasure inGap = rig.filter->Record(back - 10, 0);
    const tStitchMeasure after = rig.filter->Record(back, 0);
    EXPECT_EQ(inGap.flag & kMeasureLocked, 0) << "interpolated lines are not marked locked";
    EXPECT_NEAR(inGap.a, after.a, 0.05);
    EXPECT_NEAR(inGap.b, after.b, 0.05);
}

TEST(LiveStitchFilter, LinesPassUnchangedWhenNoLaserPairIsAccepted) {
    tScene s;
    s.secondLine = false;  // one line per strip: never a pair
    tRig rig(s);
    std::vector<std::vector<uint16_t>> in;
    for (int n = 0; n < 120; ++n) {
        // Each line gets its own brightness, so a line that is lost, doubled or out of order shows
        // up in the comparison. The brightest peak stays near 51100, below the 65000 at which the
        // scene clips.
        s.amplitude = 150.f * 256.f + static_cast<float>(n * 64);
        in.push_back(s.Line());
        rig.Put(in.back());
    }
    // Without the flush 99 of the 120 lines would still be in the ring and could not be compared.
    ASSERT_EQ(rig.filter->EndImage(false), 0u);
    ASSERT_EQ(rig.sink.lines.size(), in.size());
    for (size_t j = 0; j < in.size(); ++j)
        ASSERT_EQ(rig.sink.Samples(j), in[j]) << "line " << j;
    EXPECT_EQ(rig.sink.ended, 1);
}

TEST(LiveStitchFilter, AreasRunInParallelGiveTheSequentialBytes) {
    // Narrow cameras: the 50 mm ramps of neighbouring seams overlap.
    tScene s;
    s.cams = 5;
    // A camera of 170 pixels is narrower than one ramp of 196, so neighbouring areas touch the
    // same pixels and their order could change the result.
    s.px = 170;
    s.shift = {3.f, -4.f, 1.5f, 5.f};
    tRig sequential(s, kDpi, false, 0), parallel(s, kDpi, false, 3);
    for (int n = 0; n < 130; ++n) {
        const auto line = s.Line();
        sequential.Put(line);
        parallel.Put(line);
    }
    // The count, 130 - 99, is checked first so that two empty outputs can not pass as equal.
    ASSERT_EQ(sequential.sink.lines.size(), 31u);
    EXPECT_EQ(sequential.sink.lines, parallel.sink.lines);
}

TEST(LiveStitchFilter, EndImageFlushesEveryLine) {
    for (int N : {0, 1, 7, 99, 130}) {
        tScene s;
        tRig rig(s);
        for (int n = 0; n < N; ++n)
            rig.Put(s.Line());
        ASSERT_EQ(rig.filter->EndImage(false), 0u);
        EXPECT_EQ(rig.sink.lines.size(), static_cast<size_t>(N)) << N << " lines";
        EXPECT_EQ(rig.filter->GetLineBuffer(), nullptr) << "released";
    }
}

TEST(LiveStitchFilter, FastModeKeeps25LinesAndMeasuresTheSame) {
    tScene s;
    tRig rig(s, kDpi, true);
    EXPECT_EQ(rig.filter->RingLength(), 25);
    for (int n = 0; n < 80; ++n)
        rig.Put(s.Line());
    // With a ring of 25 only 24 lines are held back, and the 25-line average covers the whole
    // ring.
    EXPECT_EQ(rig.sink.lines.size(), 80u - 24u);
    const auto& avg = rig.filter->Averages();
    EXPECT_NEAR(avg[0].a - avg[1].a, s.shift[0], 0.3);
    EXPECT_NEAR(avg[2].b - avg[3].b, s.shift[1], 0.3);
}

TEST(LiveStitchFilter, RefusesPixelKindsItCannotMeasure) {
    tScene s;
    tRig rig(s);
    for (int kind : {0, 3, 6, 7})
        EXPECT_EQ(rig.filter->BeginImage(kind, s.Total(), 0, kDpi, nullptr, 0), kResultInvalidArg);
    EXPECT_EQ(rig.filter->BeginImage(5, s.Total(), 0, 0, nullptr, 0), kResultInvalidArg) << "no ring of 0 lines";
}

namespace {
// The acceptance tests of both filters.
template <typename Base>
struct tProbe : Base {
    int laser = 0;
    bool on = true, fast = false;
    CSink sink;
    explicit tProbe(int dpi) : Base(0, nullptr, laser, on, fast) {
        this->SetNext(&sink);
        this->SetCameras(2, {400, 400}, {20, 20}, {20, 20});
        this->SetSettings(4.f, 9.f, 2.f);
        EXPECT_EQ(this->BeginImage(5, 800, 0, dpi, nullptr, 0), 0u);
    }
    // The this-> is required: Base is a template parameter, and its members are not found by an
    // unqualified name.
    bool Try(uint32_t P1, uint32_t P2, float F, float G) const { return this->Accept(P1, P2, F, G); }
};
}  // namespace

TEST(LiveStitchFilter, AcceptanceOfThePeakPairs) {
    struct tCase {
        uint32_t P1, P2;
        float distance;
        // The answer expected from CStitchFilter at 300 dpi. A P1 of 8 is refused even against a
        // P2 of 0, while 9 against 2 passes (4.5, above 4) and 9 against 3 fails (3).
        bool normal300;
    };
    // 300 dpi, 9 +- 2 mm: 82.68 ... 129.92 pixels; LS_RATIO 4.
    for (const tCase c : {tCase{20, 2, 106.f, true}, {20, 2, 80.f, false}, {20, 2, 130.f, false}, {8, 0, 106.f, false},
                          {9, 2, 106.f, true}, {9, 3, 106.f, false}}) {
        tProbe<CStitchFilter> p(300);
        EXPECT_EQ(p.Try(c.P1, c.P2, 10.f, 10.f + c.distance), c.normal300) << c.P1 << " " << c.P2 << " " << c.distance;
    }
    tProbe<CStitchFilterF8> f(600);
    // 82 is 7 mm at 300 dpi, 82.68 cut to a whole number, although this filter runs at 600 dpi.
    // Its ratio limit is 2 instead of 4: 20 against 10 is refused and 20 against 9 accepted.
    EXPECT_EQ(f.MinimumDistance(), 82);
    EXPECT_FALSE(f.Try(20, 2, 0.f, 80.f));
    EXPECT_TRUE(f.Try(20, 2, 0.f, 83.f));
    EXPECT_FALSE(f.Try(20, 10, 0.f, 100.f));
    EXPECT_TRUE(f.Try(20, 9, 0.f, 100.f));
    EXPECT_FALSE(f.Try(8, 0, 0.f, 100.f));
}

TEST(LiveStitchWarp, TheLastPixelIsRepeatedAtTheEndOfTheLine) {
    // A right side read from positions up to 3 pixels further right, running
    // into the end of the line.
    const tStitchArea area{1, 0, 40, 0};
    tWarpInput in;
    in.area = &area;
    // The sides differ by 5 - 11 = -6 pixels and each takes half, which moves the reading position
    // of the right side by up to 3 pixels. The last pixels of the line would then need samples
    // behind pixel 69.
    in.L.a = 5.f, in.L.b = 15.f;
    in.R.a = 11.f, in.R.b = 21.f;
    in.W = 20;
    in.fifty = 196;
    in.total = 70;
    std::vector<uint16_t> src(70), dst(70, 0);
    for (int x = 0; x < 70; ++x)
        src[x] = static_cast<uint16_t>(1000 + 10 * x);
    WarpArea(4, in, reinterpret_cast<const uint8_t*>(src.data()), reinterpret_cast<uint8_t*>(dst.data()), {});
    for (int x = 67; x < 70; ++x)
        EXPECT_EQ(dst[x], src[69]) << x;
    EXPECT_GT(dst[60], src[60]) << "read from further right";
    // The range ends before hi. Seam 40 plus a ramp of 196 would reach 236, so it is cut to the
    // line length.
    EXPECT_EQ(WarpRange(in).hi, 70);
}

TEST(LiveStitchWarp, SixteenBitColourRoundsTheOtherKindsTruncate) {
    // dA = dB = 1: between the second laser line and the seam the left camera is
    // read half a pixel further right.
    const tStitchArea area{1, 0, 40, 0};
    tWarpInput in;
    in.area = &area;
    in.L.a = 10.f, in.L.b = 30.f;
    in.R.a = 9.f, in.R.b = 29.f;
    in.W = 40;
    in.fifty = 196;
    in.total = 80;
    std::vector<uint16_t> grey(80), colour(240);
    for (int x = 0; x < 80; ++x) {
        // Every sample holds its own pixel number, so an output value tells directly from which
        // position it was read.
        grey[x] = static_cast<uint16_t>(x);
        for (int c = 0; c < 3; ++c)
            colour[x * 3 + c] = static_cast<uint16_t>(x);
    }
    std::vector<uint16_t> g(80), col(240);
    WarpArea(4, in, reinterpret_cast<const uint8_t*>(grey.data()), reinterpret_cast<uint8_t*>(g.data()), {});
    WarpArea(5, in, reinterpret_cast<const uint8_t*>(colour.data()), reinterpret_cast<uint8_t*>(col.data()), {});
    EXPECT_EQ(g[31], 31);  // 31.5 truncated
    EXPECT_EQ(col[31 * 3], 32);  // 31.5 to the even neighbour
    // Position 30.5 goes down to 30 while 31.5 went up to 32, which separates rounding to even
    // from rounding halves up.
    EXPECT_EQ(col[30 * 3 + 1], 30);
    // Equal sides: the line passes unchanged.
    in.R = in.L;
    WarpArea(5, in, reinterpret_cast<const uint8_t*>(colour.data()), reinterpret_cast<uint8_t*>(col.data()), {});
    EXPECT_EQ(col, colour);
}

TEST(BitdepthToggler, ConvertsBetweenEightAndSixteenBits) {
    CBitdepthToggler t;
    CSink sink;
    t.SetNext(&sink);
    EXPECT_EQ(t.BeginImage(3, 4, 0, 600, nullptr, 0), kResultTogglerKind);
    // The refusal comes before the next stage hears of the image.
    EXPECT_EQ(sink.begun, 0);

    ASSERT_EQ(t.BeginImage(5, 2, 0, 600, nullptr, 0), 0u);
    EXPECT_EQ(sink.kind, 2);
    // Only the high byte survives, without rounding: 0x12AB gives 0x12 and 0x0001 gives 0.
    const uint16_t wide[6] = {0x12AB, 0x3400, 0xFFFF, 0x0001, 0x8080, 0x7F7F};
    std::memcpy(t.GetLineBuffer(), wide, sizeof wide);
    ASSERT_EQ(t.PutLine(), 0u);
    EXPECT_EQ(sink.lines.back(), (std::vector<uint8_t>{0x12, 0x34, 0xFF, 0x00, 0x80, 0x7F}));

    ASSERT_EQ(t.BeginImage(1, 3, 0, 600, nullptr, 0), 0u);
    EXPECT_EQ(sink.kind, 4);
    // The byte moves to the high half and the low half stays 0, so full white becomes 0xFF00, not
    // 0xFFFF.
    const uint8_t narrow[3] = {0x12, 0x00, 0xFF};
    std::memcpy(t.GetLineBuffer(), narrow, sizeof narrow);
    ASSERT_EQ(t.PutLine(), 0u);
    EXPECT_EQ(sink.Samples(sink.lines.size() - 1), (std::vector<uint16_t>{0x1200, 0x0000, 0xFF00}));
    EXPECT_EQ(t.EndImage(false), 0u);
    // Two images were begun but only one ended: a new BeginImage does not send an EndImage for the
    // one before it.
    EXPECT_EQ(sink.ended, 1);
}
