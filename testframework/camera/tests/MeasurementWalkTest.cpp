// The focus test and the MTF pattern test against a straightforward walk of
// their pixels as the measurements are defined: every window collected pixel
// by pixel and its levels taken from a sorted list. Lines of noise, of flat
// runs, of line patterns with zeros and of a few levels, with stitch wires and
// ranges anywhere in the cameras, so that every way of listing and selecting
// the extremes meets the definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "Sharedstate/Logger.h"
#include "camera/FocusTest.h"
#include "camera/MTFPatternTest.h"
#include "pictures/Picture.h"
#include "scanner/ContScan.h"

namespace {

// Draws from the caller's generator, so the content depends on all draws made before. With a fixed
// seed the sequence repeats from run to run, but adding or moving a call changes the lines that
// follow.
std::vector<uint8_t> MakeLine(int kind, int width, std::mt19937& rng)
{
    std::vector<uint8_t> line(static_cast<size_t>(width));
    int level = 128, pitch = 6 + static_cast<int>(rng() % 6);
    // Stretches of dips on a high level, bumps on a low one and a plain
    // pattern in turn: while the minima come from the dips and the maxima from
    // the bumps a window fails, and the first window after the dips succeeds.
    int stretchEnd = 0, step = 4, stretch = 0;
    for (int x = 0; x < width; ++x) {
        uint8_t& v = line[static_cast<size_t>(x)];
        switch (kind) {
        case 0: v = static_cast<uint8_t>(rng()); break;
        case 1:
            // The level changes at about one pixel in four, so many neighbours are equal. That
            // separates the focus test, which counts ties as extremes, from the MTF test, which
            // does not.
            if (rng() % 4 == 0)
                level = static_cast<int>(rng() % 256);
            v = static_cast<uint8_t>(level);
            break;
        case 2: {
            // A line pattern whose contrast changes along the line, with zeros.
            const int contrast = 40 + (x / 300) * 37 % 150;
            // The contrast is 40 plus a remainder below 150 that changes every 300 pixels: from x
            // = 900 it is 40 + 111 = 151, from x = 1500 it is 40 + 35 = 75. The bright level thus
            // stays below 230, and the noise of up to 4 cannot overflow the byte.
            const int base = x % pitch < pitch / 2 ? 40 + contrast : 40;
            v = static_cast<uint8_t>(rng() % 17 == 0 ? 0 : base + static_cast<int>(rng() % 5));
            break;
        }
        // Gives 0, 100 or 200, so ties and zeros are frequent.
        case 3: v = static_cast<uint8_t>(rng() % 3 * 100); break;
        default:
            if (x >= stretchEnd) {
                stretch = (stretch + 1) % 3;
                stretchEnd = x + 60 + static_cast<int>(rng() % 120);
                // Dips start from 150 to 225 and go down by at most 24, so they stay at 126 or
                // more. Bumps start from 30 to 99 and rise to 123 at most. Minima from dips are
                // thus above maxima from bumps, and the amplitude becomes negative.
                level = stretch == 0 ? 150 + static_cast<int>(rng() % 76) : 30 + static_cast<int>(rng() % 70);
                step = 3 + static_cast<int>(rng() % 4);
            }
            if (stretch == 2)
                v = static_cast<uint8_t>(x % 4 == 0 ? 220 : x % 4 == 2 ? 20 : 120);
            else
                v = static_cast<uint8_t>(x % step ? level : stretch == 1 ? level + 5 + static_cast<int>(rng() % 20)
                                                                         : level - 5 - static_cast<int>(rng() % 20));
            break;
        }
    }
    return line;
}

// ---- the focus test ----

struct FocusCamera {
    // The start values are also the result for a camera in which no window counts. minAmp starts
    // at 255, so a window of exactly 255 does not replace it and leaves minPos and minWidth as
    // they were.
    int maxAmp = 0, minAmp = 255, maxPos = 0, minPos = 0, maxWidth = 0, minWidth = 0, first = 0, last = 0;
    uint8_t minByte = 255;
    std::vector<uint8_t> peaks, valleys, amplitudes;
};

// The int lines hold the full values and the byte lines the same values for display width, with
// the curve limited to 255. ok turns false at the first camera without an amplitude above 1.
struct FocusWalk {
    std::vector<int32_t> amplitude, curve;
    std::vector<uint8_t> amplitudeBytes, curveBytes;
    std::vector<FocusCamera> cameras;  // those measured
    bool ok = true;
};

FocusWalk WalkFocus(const std::vector<uint8_t>& line, const std::vector<std::pair<int, int>>& wires, int n, int k,
                    int range)
{
    const int length = static_cast<int>(line.size());
    FocusWalk w;
    w.amplitude.assign(line.size(), 0);
    w.curve.assign(line.size(), 0);
    w.amplitudeBytes.assign(line.size(), 0);
    w.curveBytes.assign(line.size(), 0);
    for (const auto& [start, end] : wires) {
        FocusCamera c;
        c.maxWidth = c.minWidth = -1;
        std::vector<uint8_t> peaks, valleys;
        // Measuring starts 30 pixels inside the stitch wires. The limits 1 and length - 2 keep
        // both neighbours within the line, which matters for the last camera, whose wire lies past
        // the end.
        int windowStart = std::max(start + 30, 1);
        bool first = true;
        for (int x = windowStart; x <= std::min(end - 30, length - 2); ++x) {
            const uint8_t v = line[static_cast<size_t>(x)], l = line[static_cast<size_t>(x) - 1],
                          r = line[static_cast<size_t>(x) + 1];
            // Ties count, so a pixel in a flat run is a peak and a valley at once. Once a list has
            // n entries, further extremes are ignored while the window waits for the other list to
            // fill.
            if (v >= l && v >= r && static_cast<int>(peaks.size()) < n)
                peaks.push_back(v);
            if (v <= l && v <= r && static_cast<int>(valleys.size()) < n)
                valleys.push_back(v);
            // A window closes at the pixel where both lists are full. One still open at the end of
            // the camera is dropped and leaves no trace in the result.
            if (static_cast<int>(peaks.size()) < n || static_cast<int>(valleys.size()) < n)
                continue;
            std::sort(peaks.begin(), peaks.end(), std::greater<>());
            // Zeros count towards the n valleys but are not candidates for the level. If fewer
            // than k valleys are above 0, the valley level is 0 and the amplitude equals the peak
            // level.
            std::vector<uint8_t> lit;
            for (uint8_t value : valleys)
                if (value > 0)
                    lit.push_back(value);
            std::sort(lit.begin(), lit.end());
            const int peak = peaks[static_cast<size_t>(k - 1)];
            const int valley = static_cast<int>(lit.size()) >= k ? lit[static_cast<size_t>(k - 1)] : 0;
            const int amplitude = peak - valley;
            c.peaks.push_back(static_cast<uint8_t>(peak));
            c.valleys.push_back(static_cast<uint8_t>(valley));
            // The list holds bytes, so a negative amplitude, with valleys above the peaks, is
            // entered as 0 instead of wrapping round.
            c.amplitudes.push_back(static_cast<uint8_t>(std::max(amplitude, 0)));
            // Windows with an amplitude of 1 or less appear in the three lists but leave the lines
            // at 0 and do not touch the extremes, the first or the last value.
            if (amplitude > 1) {
                // Rounded to the nearest integer, with 200 standing for the full range. For a
                // range of 190, amplitude 189 gives 37895 / 190 = 199, and amplitude 250 gives
                // 263, which the byte line limits to 255.
                const int curve = (amplitude * 200 + range / 2) / range;
                for (int p = windowStart; p <= x; ++p) {
                    w.amplitude[static_cast<size_t>(p)] = amplitude;
                    w.amplitudeBytes[static_cast<size_t>(p)] = static_cast<uint8_t>(amplitude);
                    w.curve[static_cast<size_t>(p)] = curve;
                    w.curveBytes[static_cast<size_t>(p)] = static_cast<uint8_t>(std::min(curve, 255));
                }
                c.minByte = std::min(c.minByte, static_cast<uint8_t>(amplitude));
                c.last = amplitude;
                if (first)
                    c.first = amplitude;
                first = false;
                // Strict comparisons, here and for the minimum: among equal amplitudes the first
                // window keeps the position and the width.
                if (amplitude > c.maxAmp) {
                    c.maxAmp = amplitude;
                    c.maxPos = x;
                    c.maxWidth = x - windowStart + 1;
                }
                if (amplitude < c.minAmp) {
                    c.minAmp = amplitude;
                    c.minPos = x;
                    c.minWidth = x - windowStart + 1;
                }
            }
            // Cleared after failed windows too, so the next window begins behind this one whatever
            // its result.
            peaks.clear();
            valleys.clear();
            windowStart = x + 1;
        }
        // Stored before the check, so the camera that ends the walk is still compared; the cameras
        // after it are not walked.
        w.cameras.push_back(c);
        if (c.maxAmp == 0) {
            w.ok = false;
            break;
        }
    }
    return w;
}

TEST(MeasurementWalkTest, TheFocusTestMeetsAPixelByPixelWalk)
{
    log_InitDisable();
    // n extremes of each kind close a window and the k-th strongest gives the level, so k may not
    // exceed n. With 12 and 12 the weakest of the list decides; with 1 and 1 a window ends as soon
    // as it has one peak and one valley.
    struct Setting {
        int n, k;
    } const settings[] = {{30, 10}, {30, 8}, {12, 12}, {1, 1}, {32, 5}, {40, 10}};
    std::mt19937 rng(5);
    const std::vector<int> cameraPixels = {700, 650, 720};
    const int width = 700 + 650 + 720;
    for (const Setting& s : settings)
        for (int kind = 0; kind < 5; ++kind)
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(testing::Message() << "N " << s.n << " K " << s.k << " kind " << kind << " round "
                                                << round);
                CContScan scan(nullptr);
                scan.m_Pic.m_PicData = PIC_GRAY;
                scan.m_Pic.m_iWidth = width;
                for (int i = 0; i < 8; ++i)
                    scan.m_Pic.m_BiC[i] = i < 3 ? cameraPixels[static_cast<size_t>(i)] : 0;
                scan.AllocateLineBuffers(width);
                scan.m_eColor = QLN_COLOR_GREEN;
                const std::vector<uint8_t> line = MakeLine(kind, width, rng);
                std::copy(line.begin(), line.end(), scan.m_pGreen.get());
                // Stitch wires anywhere in the camera, the last reaching past the line.
                std::vector<std::pair<int, int>> wires;
                int first = 0;
                for (int i = 0; i < 3; ++i) {
                    const int pixels = cameraPixels[static_cast<size_t>(i)];
                    // The start lies 1 to 60 pixels into the camera and the end up to 59 before
                    // its last pixel, so the windows begin at varying offsets.
                    const int start = first + 1 + static_cast<int>(rng() % 60);
                    const int end = i == 2 ? width + 40 : first + pixels - static_cast<int>(rng() % 60);
                    scan.m_iFirstPixel[i] = start;
                    scan.m_iLastPixel[i] = end;
                    wires.emplace_back(start, end);
                    first += pixels;
                }
                CFocusTest focus(nullptr, &scan);
                focus.m_iPeakCount = s.n;
                focus.m_iPickCount = s.k;
                // Values of an earlier line must not show through.
                const std::vector<uint8_t> earlier = MakeLine(2, width, rng);
                std::copy(earlier.begin(), earlier.end(), scan.m_pGreen.get());
                // Fills all results from another line first. The second call must reset lines,
                // lists and extremes, or the comparison with the walk fails.
                focus.Calculate();
                std::copy(line.begin(), line.end(), scan.m_pGreen.get());
                const bool ok = focus.Calculate();

                // With a range of 190 an amplitude of 190 gives a curve value of 200.
                const FocusWalk w = WalkFocus(line, wires, s.n, s.k, 190);
                EXPECT_EQ(ok, w.ok);
                EXPECT_EQ(focus.m_AmplitudeLine, w.amplitude);
                EXPECT_EQ(focus.m_AmplitudeBytes, w.amplitudeBytes);
                EXPECT_EQ(focus.m_FocusCurveLine, w.curve);
                EXPECT_EQ(focus.m_FocusCurveBytes, w.curveBytes);
                // Runs over the cameras the walk reached. After a failed camera the walk stops, so
                // nothing is expected of the later ones.
                for (size_t i = 0; i < w.cameras.size(); ++i) {
                    SCOPED_TRACE(testing::Message() << "camera " << i);
                    const FocusCamera& c = w.cameras[i];
                    EXPECT_EQ(focus.m_PeakLists[i], c.peaks);
                    EXPECT_EQ(focus.m_ValleyLists[i], c.valleys);
                    EXPECT_EQ(focus.m_AmplitudeLists[i], c.amplitudes);
                    EXPECT_EQ(focus.m_iMaxAmplitude[i], c.maxAmp);
                    EXPECT_EQ(focus.m_iMinAmplitude[i], c.minAmp);
                    EXPECT_EQ(focus.m_iMaxPosition[i], c.maxPos);
                    EXPECT_EQ(focus.m_iMinPosition[i], c.minPos);
                    // -1 means that no window set the width, and then there is no value to
                    // compare.
                    if (c.maxWidth >= 0)
                        EXPECT_EQ(focus.m_iMaxWidth[i], c.maxWidth);
                    if (c.minWidth >= 0)
                        EXPECT_EQ(focus.m_iMinWidth[i], c.minWidth);
                    EXPECT_EQ(focus.m_iFirstAmplitude[i], c.first);
                    EXPECT_EQ(focus.m_iLastAmplitude[i], c.last);
                    EXPECT_EQ(focus.m_MinAmplitudeByte[i], c.minByte);
                }
            }
}

// ---- the MTF pattern test ----

// One colour of the MTF test as its steps say, position by position.
void WalkMtf(const std::vector<uint8_t>& src, const std::vector<std::pair<int, int>>& ranges, int scale, int white,
             int black, std::vector<uint8_t>& out, std::vector<uint8_t>& marks)
{
    const int width = static_cast<int>(src.size());
    out.assign(src.size(), 0);
    // The first and the last pixel are not touched, so the caller has to pass marks that already
    // hold 0 there.
    for (int i = 1; i + 1 < width; ++i)
        marks[static_cast<size_t>(i)] = 0;
    for (int i = 2; i < width - 2; ++i) {
        const uint8_t* v = src.data() + i;
        // Strict against all four neighbours, so a plateau gets no mark, unlike in the focus walk.
        if (v[0] > v[-2] && v[0] > v[-1] && v[0] > v[1] && v[0] > v[2])
            marks[static_cast<size_t>(i)] = 1;
        else if (v[0] < v[-2] && v[0] < v[-1] && v[0] < v[1] && v[0] < v[2])
            marks[static_cast<size_t>(i)] = 2;
    }
    // Keeps the division defined. White 60 with black 80 gives -20 and white 0 with black 0 gives
    // 0; both are replaced by 1.
    const int divisor = white - black > 0 ? white - black : 1;
    // Lives outside the loop over the ranges on purpose: a camera without a value of its own takes
    // over the last one filled in an earlier camera.
    int lastFilled = 0;
    for (const auto& [rs, re] : ranges) {
        // Ranges beyond the line are cut to it. A reversed range has its start behind its end, so
        // the search loop does not run, though the fill at the bottom still may.
        const int s = std::clamp(rs, 0, width), e = std::clamp(re, 0, width);
        const uint8_t* m = marks.data();
        const uint8_t* v = src.data();
        // Collects the first thirty pixels with the given mark from p on and returns the sixteenth
        // largest, or -1 if the range holds fewer. end is set one past the thirtieth.
        auto take = [&](int p, uint8_t mark, int& end) {
            int values[30], taken = 0;
            int q = p;
            for (; q < e && taken < 30; ++q)
                if (m[q] == mark) {
                    // Kept in descending order as they come.
                    int at = taken++;
                    for (; at > 0 && values[at - 1] < v[q]; --at)
                        values[at] = values[at - 1];
                    values[at] = v[q];
                }
            end = q;
            return taken < 30 ? -1 : values[15];
        };
        for (int p = s; p < e;) {
            int maxEnd = 0, minEnd = 0;
            const int maxLevel = take(p, 1, maxEnd);
            // Without thirty maxima the search moves on by a single pixel, not to the end of the
            // range; the definition is followed literally, at the price of speed.
            if (maxLevel < 0) {
                ++p;
                continue;
            }
            const int minLevel = take(p, 2, minEnd);
            // The amplitude is capped at white. With white 0 it can never be above 0, so no
            // position is filled and the output stays 0.
            const int amplitude = std::min(maxLevel - minLevel, white);
            if (maxLevel > 0 && minLevel >= 0 && amplitude > 0) {
                // The stretch ends where the shorter of the two collections ends. Since that end
                // is one past the last mark, it may equal e, and the fill, which includes stop,
                // then writes one pixel beyond the range; width - 1 keeps it inside the line.
                const int stop = std::min({maxEnd, minEnd, width - 1});
                // With white 60, black 80 and scale 100 an amplitude of 60 gives 6000, far beyond
                // a byte, so the value is limited to 255 before it is stored.
                const int64_t value = static_cast<int64_t>(amplitude) * scale / divisor;
                std::fill(out.begin() + p, out.begin() + stop + 1, static_cast<uint8_t>(std::min<int64_t>(value, 255)));
                lastFilled = stop;
                p = stop + 1;
            } else {
                ++p;
            }
        }
        // Repeats the last value up to the end of the range. It starts at lastFilled, not at s, so
        // for a camera without values the gap between the two ranges is filled as well. If nothing
        // was filled yet, it copies the 0 at the start.
        if (lastFilled < e)
            std::fill(out.begin() + lastFilled, out.begin() + e, out[static_cast<size_t>(lastFilled)]);
    }
}

TEST(MeasurementWalkTest, TheMtfTestMeetsAPositionByPositionWalk)
{
    std::mt19937 rng(9);
    const std::vector<int> cameraPixels = {300, 280, 330};
    const int width = 300 + 280 + 330;
    // An ordinary pair, one with black above white and one with both at 0. The last two lead to
    // the divisor of 1.
    struct Levels {
        int white, black;
    } const levels[] = {{214, 25}, {60, 80}, {0, 0}};
    for (const Levels& lv : levels)
        for (int kind = 0; kind < 5; ++kind)
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(testing::Message() << "white " << lv.white << " kind " << kind << " round " << round);
                // The braces fix the order of the three calls from left to right, so the generator
                // is drawn from in a defined order. The third line is of another kind in rounds 1
                // and 2.
                std::vector<uint8_t> channels[3] = {MakeLine(kind, width, rng), MakeLine(kind, width, rng),
                                                    MakeLine((kind + round) % 5, width, rng)};
                CPicture pic;
                pic.m_PicData = PIC_RGB;
                pic.m_iWidth = width;
                pic.m_iHeight = 1;
                for (int i = 0; i < 8; ++i)
                    pic.m_BiC[i] = i < 3 ? 3 * cameraPixels[static_cast<size_t>(i)] : 0;
                pic.Alloc(3LL * width);
                // The picture has to count as fully received for the measurement to take place.
                // Its pixels are not filled in, since the values come from the channel lines.
                pic.m_iReceived = 3 * width;
                CMTFPatternTest mtf;
                mtf.m_pRedLine = channels[0].data();
                mtf.m_pGreenLine = channels[1].data();
                mtf.m_pBlueLine = channels[2].data();
                mtf.m_pPicture = &pic;
                mtf.m_iCameraCount = 3;
                mtf.m_iWhite = lv.white;
                mtf.m_iBlack = lv.black;
                mtf.m_dPatternRed = 1.0;
                mtf.m_dPatternGreen = 0.5;
                mtf.m_dPatternBlue = 0.1;
                // Ranges inside, across and beyond the cameras, one reversed.
                mtf.m_bKeepCameraRanges = true;
                std::vector<std::pair<int, int>> ranges;
                for (int i = 0; i < 3; ++i) {
                    // The start may fall in any camera and the length reaches 599, so ranges
                    // overlap, skip cameras or come in descending order. Such ranges test how the
                    // last value is carried from one to the next.
                    int s = static_cast<int>(rng() % static_cast<unsigned>(width));
                    int e = s + static_cast<int>(rng() % 600);
                    if (round == 1 && i == 1)
                        std::swap(s, e);
                    if (round == 2 && i == 2)
                        e = width + 100;
                    mtf.m_iRangeStart[i] = i == 0 ? std::max(s, 0) : s;
                    mtf.m_iRangeEnd[i] = e;
                    // The walk gets the same unclamped numbers as the object, so both have to cut
                    // them to the line in the same way.
                    ranges.emplace_back(mtf.m_iRangeStart[i], e);
                }
                ASSERT_TRUE(mtf.Run());
                // Must match the factors set on the object above. They give scales of 100, 200 and
                // 1000.
                const double factors[3] = {1.0, 0.5, 0.1};
                const std::vector<uint8_t>* outputs[3] = {&mtf.m_MtfRed, &mtf.m_MtfGreen, &mtf.m_MtfBlue};
                for (int c = 0; c < 3; ++c) {
                    SCOPED_TRACE(testing::Message() << "colour " << c);
                    std::vector<uint8_t> out, marks(static_cast<size_t>(width), 0);
                    WalkMtf(channels[c], ranges, static_cast<int>(100.0 / factors[c]), lv.white, lv.black, out, marks);
                    EXPECT_EQ(*outputs[c], out);
                    // The marks the record holds are those of the colour it measured last.
                    mtf.CalcColourMtf(c);
                    // The colour was measured once more just before, because one mark line serves
                    // all three colours. The repeat runs over an output that is already filled and
                    // must give the same values again.
                    EXPECT_EQ(mtf.m_PeakMarks, marks);
                    EXPECT_EQ(*outputs[c], out);
                }
            }
}

}  // namespace
