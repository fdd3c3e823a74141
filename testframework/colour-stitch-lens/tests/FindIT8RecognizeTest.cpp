// The worker's corner recognition on the optical model's chart mounted on a
// dark card, rendered without a scan, and on pictures the test changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "IT8TestCharts.h"
#include "colourstitchlens/FindIT8.h"
#include "pictures/Picture.h"

namespace {

namespace optics = qlnemu::optics;
using it8test::Window;

// How far a corner may lie from the frame's outer corner: the walks end on
// the outermost pixel that reads dark, and a pixel the frame's edge covers
// only partly reads as the card beside it.
constexpr double kCornerSlack = 3.0;

// The window leaves paper above and below the card.
const Window kWindow{0.5, 1.0, 8.0, 6.0};

optics::IT8ChartPlacement CardChart()
{
    optics::IT8ChartPlacement p = it8test::Centred(kWindow);
    p.surroundInch = 0.25;
    return p;
}

// Sets the pixels of a rectangle (inclusive) to one gray.
void Fill(CPicture& pic, int x0, int y0, int x1, int y1, uint8_t v)
{
    for (int y = std::max(y0, 0); y <= y1 && y < pic.m_iHeight; ++y)
        for (int x = std::max(x0, 0); x <= x1 && x < pic.m_iWidth; ++x)
            std::memset(pic.m_Buffer + (static_cast<size_t>(y) * static_cast<size_t>(pic.m_iWidth) +
                                        static_cast<size_t>(x)) * 3,
                        v, 3);
}

class FindIT8RecognizeTest : public ::testing::Test {
protected:
    void Render(int dpi, const optics::IT8ChartPlacement& placement = CardChart())
    {
        m_sheet = it8test::ChartSheet(placement);
        ASSERT_TRUE(it8test::RenderInto(m_pic, *m_sheet, kWindow, dpi));
        m_truth = it8test::CornersInPixels(*m_sheet->IT8Layout(), kWindow, dpi);
        m_f.m_ptrPic = m_f.m_ptrPic_Raw = &m_pic;
        m_dpi = dpi;
    }
    int Truth(int k, bool y) const
    {
        const auto& p = m_truth[static_cast<size_t>(k)];
        return static_cast<int>(std::lround(y ? p.second : p.first));
    }
    void ExpectCornersAtTheTruth() const
    {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(m_f.m_ptBlackCorners[k].x, m_truth[static_cast<size_t>(k)].first, kCornerSlack);
            EXPECT_NEAR(m_f.m_ptBlackCorners[k].y, m_truth[static_cast<size_t>(k)].second, kCornerSlack);
        }
    }

    // The corner goals on a chart turned by `skew` degrees: the top corners
    // within a pixel of the frame's outer corners, the bottom ones where the
    // five-pixel seek ends on the frame's lines (to half a pixel), and every
    // patch's sampling window inside its patch.
    void ExpectTopCorners(double skew) const
    {
        // Up to 0.2 degree the top walks end on the corner's outermost pixel.
        // Turned further, the corner is the frame's extreme point there and the
        // walk's second three-pixel step starts on the card beside it: a seek
        // that finds nothing dark still moves the point to its window's darkest
        // pixel before it steps back, so the Up and the Left seek each carry it
        // one pixel further out. The corner then lies up to the step and the two
        // window moves (5 pixels) out along the top side and a pixel and its
        // part above it.
        const bool withinTheWalk = std::fabs(skew) <= 0.2 + 1e-9;
        for (int k : {0, 3}) {
            SCOPED_TRACE(k);
            const auto& t = m_truth[static_cast<size_t>(k)];
            EXPECT_NEAR(m_f.m_ptBlackCorners[k].x, t.first, withinTheWalk ? 1.0 : 5.0);
            EXPECT_NEAR(m_f.m_ptBlackCorners[k].y, t.second, withinTheWalk ? 1.0 : 1.5);
        }
    }
    void ExpectBottomCorners() const
    {
        // The walks end with a Down seek whose window is five pixels wide: it
        // comes to rest on the bottom side's last row under the window, and
        // across the side where its window's first darkest pixel lies: on the
        // first pixel wholly inside the side's boundary, or up to the window's
        // two further columns in (first on ties: leftwards).
        for (int k : {1, 2}) {
            SCOPED_TRACE(k);
            const bool right = k == 2;
            const IT8Point c = m_f.m_ptBlackCorners[k];
            // The bottom side's last row at the corner's column.
            EXPECT_NEAR(c.y, BottomY(c.x), 0.5);
            const double side = SideX(right, c.y + 0.5);
            const double inward = right ? side - (c.x + 1) : c.x - side;
            const double partial = right ? side - std::floor(side) : std::ceil(side) - side;
            EXPECT_GE(inward, partial - 0.5);
            EXPECT_LE(inward, partial + 2 + 0.5);
        }
    }
    void ExpectSamplingWindowsInsideThePatches() const
    {
        // The model's chart frame (inches, upright) of a picture point: the
        // inverse of its placement on the sheet.
        const optics::IT8ChartLayout& layout = *m_sheet->IT8Layout();
        const auto o = layout.ToSheet(0, 0), ou = layout.ToSheet(1, 0), ov = layout.ToSheet(0, 1);
        const double a = ou.first - o.first, b = ov.first - o.first, c = ou.second - o.second, d = ov.second - o.second;
        const double det = a * d - b * c;
        auto chart = [&](double px, double py) {
            const double sx = kWindow.left + px / m_dpi - o.first, sy = kWindow.top + py / m_dpi - o.second;
            return std::pair{(d * sx - b * sy) / det, (a * sy - c * sx) / det};
        };
        const int hw = static_cast<int>((m_f.m_dColStep.x + m_f.m_dRowStep.x) * 0.25);
        const int hh = static_cast<int>((m_f.m_dColStep.y + m_f.m_dRowStep.y) * 0.25);
        const int hh14 = static_cast<int>((m_f.m_dColStep.y + m_f.m_dRowStep.y) * 3 * 0.25);
        int outside = 0;
        for (int k = 0; k < kIT8Patches; ++k) {
            const bool gray = k >= kIT8GrayFirst;
            const int row = gray ? 14 : k / 22 + 1, column = gray ? k - kIT8GrayFirst : k % 22 + 1;
            const IT8Point m = m_f.m_ptCellCenter[row][column];
            const int h = gray ? hh14 : hh;
            const optics::IT8PatchArea area = optics::IT8PatchPlace(k);
            // The window's pixels cover [cx - hw, cx + hw + 1) x [cy - h, cy + h + 1).
            for (const auto& [px, py] : {std::pair{m.x - hw, m.y - h}, std::pair{m.x + hw + 1, m.y - h},
                                         std::pair{m.x - hw, m.y + h + 1}, std::pair{m.x + hw + 1, m.y + h + 1}}) {
                const auto [u, v] = chart(px, py);
                if ((u < area.u0 || u > area.u1 || v < area.v0 || v > area.v1) && ++outside < 10)
                    ADD_FAILURE() << "patch " << k << " window corner " << px << "," << py << " at " << u << "," << v
                                  << " outside " << area.u0 << "-" << area.u1 << " x " << area.v0 << "-" << area.v1;
            }
        }
        EXPECT_EQ(outside, 0);
    }
    // The frame's outer boundary in pixel-edge coordinates: the x of a side
    // at a row, the y of the bottom side at a column.
    double SideX(bool right, double y) const
    {
        const auto& a = m_truth[right ? 3 : 0];
        const auto& b = m_truth[right ? 2 : 1];
        const double edge = right ? 1.0 : 0.0;  // the truth's right side is its last pixel
        return a.first + edge + (b.first - a.first) * (y - a.second) / (b.second - a.second);
    }
    double BottomY(double x) const
    {
        const auto& a = m_truth[1];
        const auto& b = m_truth[2];
        return a.second + (b.second - a.second) * (x - a.first) / (b.first - a.first);
    }

    int m_dpi = 300;
    it8test::LogCapture m_log;
    std::shared_ptr<const optics::CSheet> m_sheet;
    std::array<std::pair<double, double>, 4> m_truth{};
    CPicture m_pic;
    CFindIT8 m_f;
};

class FindIT8RecognizeDpiTest : public FindIT8RecognizeTest, public ::testing::WithParamInterface<int> {};

TEST_P(FindIT8RecognizeDpiTest, CleanChartGivesEveryCornerAndThePatches)
{
    const int dpi = GetParam();
    Render(dpi);
    ASSERT_EQ(m_f.NewRecognize(), 0) << m_log.Text().substr(0, 3000);
    ExpectTopCorners(0.0);
    ExpectBottomCorners();
    ExpectSamplingWindowsInsideThePatches();
    const char* names[4] = {"Left Up", "Left Button", "Right Button", "Right Top"};
    for (int k = 0; k < 4; ++k) {
        const std::string line = std::string("Found ") + names[k] + " " +
                                 std::to_string(m_f.m_ptBlackCorners[k].x) + " " +
                                 std::to_string(m_f.m_ptBlackCorners[k].y);
        EXPECT_GE(m_log.Count(line), 1) << line;
    }
    // The patches measured: each within a few levels of what the model shows.
    const optics::IT8ChartLayout& layout = *m_sheet->IT8Layout();
    for (int k : {0, 100, 263, kIT8GrayFirst, kIT8GrayFirst + 23}) {
        const optics::Rgb e = layout.Expected(k);
        EXPECT_NEAR(m_f.m_dMeasuredRGB[k][1], e.g, 4.0) << "patch " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, FindIT8RecognizeDpiTest, ::testing::Values(300, 600));

TEST_F(FindIT8RecognizeTest, ATopRightCornerSevenInchesAwayIsRebuiltFromTheBottomPair)
{
    const int dpi = 300;
    Render(dpi);
    // A dark line beyond the top-right corner, three columns off it, that
    // the top walk reaches after its step and follows to 7 inches from the
    // top-left corner.
    ASSERT_EQ(m_f.NewRecognize(), 0);
    const IT8Point c0 = m_f.m_ptBlackCorners[0], c3 = m_f.m_ptBlackCorners[3];
    Render(dpi);
    Fill(m_pic, c3.x + 2, c3.y, c0.x + 7 * dpi, c3.y + 3, 5);
    ASSERT_EQ(m_f.NewRecognize(), 0) << m_log.Text().substr(0, 3000);
    ExpectCornersAtTheTruth();
    EXPECT_GE(m_log.Count("Found Left Up -1 -1"), 1) << "corner 0 discarded first";
    // Rebuilt 4.07 inches (within 3 %) above the bottom pair.
    for (const auto& [top, bottom] : {std::pair{0, 1}, std::pair{3, 2}})
        EXPECT_NEAR(m_f.m_ptBlackCorners[bottom].y - m_f.m_ptBlackCorners[top].y, 4.07 * dpi, 0.03 * 4.07 * dpi);
}

TEST_F(FindIT8RecognizeTest, FailuresOfTheSteps)
{
    struct Case {
        const char* name;
        int expected;
        void (*change)(CPicture&, const std::array<std::pair<double, double>, 4>&);
    };
    const Case cases[] = {
        {"both left corners missing", 16,
         [](CPicture& pic, const std::array<std::pair<double, double>, 4>& t) {
             // Paper over the left third of the chart and its card: the
             // left walks run off the frame into the picture's edge or the
             // right ones miss the distance.
             const int x = static_cast<int>(t[0].first), w = static_cast<int>(t[3].first - t[0].first);
             Fill(pic, 0, 0, x + w / 4, pic.m_iHeight - 1, 235);
         }},
        {"a frame lighter than two thirds of the white level", 2,
         [](CPicture& pic, const std::array<std::pair<double, double>, 4>&) {
             for (int64_t i = 0; i < static_cast<int64_t>(pic.m_iWidth) * pic.m_iHeight * 3; ++i)
                 pic.m_Buffer[i] = static_cast<uint8_t>(std::max<int>(pic.m_Buffer[i], 170));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Render(300);
        c.change(m_pic, m_truth);
        EXPECT_EQ(m_f.NewRecognize(), c.expected) << m_log.Text().substr(0, 3000);
    }
}

// A drawn frame of five-pixel lines on a gray card, light inside, on
// paper: `height` inches between its top and bottom lines; the bottom line
// right of the middle and the right side end `lift` pixels higher.
void DrawFrame(CPicture& pic, int dpi, double height, int lift)
{
    ASSERT_TRUE(it8test::MakePicture(pic, 8 * dpi, 6 * dpi, dpi, PIC_RGB));
    Fill(pic, 0, 0, pic.m_iWidth - 1, pic.m_iHeight - 1, 235);
    const int left = dpi, top = dpi, right = left + static_cast<int>(6.12 * dpi),
              bottom = top + static_cast<int>(height * dpi), card = dpi / 4, line = 5,
              mid = (pic.m_iWidth / 3 + right) / 2;
    Fill(pic, left - card, top - card, right + card, bottom + card, 64);
    Fill(pic, left, top, right, bottom, 200);
    Fill(pic, left, top, right, top + line - 1, 5);                           // top
    Fill(pic, left, top, left + line - 1, bottom, 5);                         // left
    Fill(pic, left, bottom - line + 1, mid + line - 1, bottom, 5);            // bottom, left part
    Fill(pic, mid, bottom - lift - line + 1, right, bottom - lift, 5);        // bottom, right part
    Fill(pic, right - line + 1, top, right, bottom - lift, 5);                // right
    Fill(pic, mid + line, bottom - lift + 1, right + card, bottom + card, 64);
    Fill(pic, mid + line, bottom - lift + 1, right - line, bottom - lift + 1, 64);
}

TEST_F(FindIT8RecognizeTest, SidesThatDifferByMoreThanAMillimetreGive26)
{
    // T = (r + 12.7) / 25.4: 12 pixels at 300 dpi, 24 at 600. The right
    // side shorter by T keeps the corners, by T + 1 refuses them.
    for (const auto& [dpi, T] : {std::pair{300, 12}, std::pair{600, 24}}) {
        for (const int extra : {0, 1}) {
            SCOPED_TRACE(testing::Message() << dpi << " dpi, T + " << extra);
            DrawFrame(m_pic, dpi, 4.07, T + extra);
            m_f.m_ptrPic = m_f.m_ptrPic_Raw = &m_pic;
            const int got = m_f.NewRecognize();
            if (extra == 0)
                EXPECT_NE(got, 26) << m_log.Text().substr(0, 2000);
            else
                EXPECT_EQ(got, 26) << m_log.Text().substr(0, 2000);
            EXPECT_EQ(std::abs(m_f.m_ptBlackCorners[1].y - m_f.m_ptBlackCorners[0].y) -
                          std::abs(m_f.m_ptBlackCorners[2].y - m_f.m_ptBlackCorners[3].y),
                      T + extra);
        }
    }
}

TEST_F(FindIT8RecognizeTest, CornersTooCloseVerticallyGive27)
{
    // Corners 3.7 inches apart vertically: the walks find them, the
    // distance check refuses them.
    DrawFrame(m_pic, 300, 3.7, 0);
    m_f.m_ptrPic = m_f.m_ptrPic_Raw = &m_pic;
    EXPECT_EQ(m_f.NewRecognize(), 27) << m_log.Text().substr(0, 2000);
    EXPECT_GE(m_log.Count("Black corners not found"), 1);
    EXPECT_NEAR(m_f.m_ptBlackCorners[1].y - m_f.m_ptBlackCorners[0].y, 3.7 * 300, 3);
}

TEST_F(FindIT8RecognizeTest, BadPicturesGiveACodeAndReadNothingOutside)
{
    struct Case {
        const char* name;
        int width, height, dpi;
        int expected;
    };
    const Case cases[] = {
        {"resolution 0", 600, 600, 0, 1},
        {"resolution -1", 600, 600, -1, 1},
        {"a single pixel", 1, 1, 300, 1},
        {"narrower than the band", 5, 400, 300, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(it8test::MakePicture(m_pic, c.width, c.height, c.dpi, PIC_RGB));
        m_f.m_ptrPic = m_f.m_ptrPic_Raw = &m_pic;
        EXPECT_EQ(m_f.NewRecognize(), c.expected);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(m_f.m_ptBlackCorners[k].x, -1);
    }
    CFindIT8 none;
    EXPECT_EQ(none.NewRecognize(), 1);
    // A frame that runs into the picture's left edge: the walk fails with
    // its code, not a read outside the picture.
    Render(300);
    Fill(m_pic, 0, Truth(0, true), Truth(0, false), Truth(0, true) + 3, 5);
    const int got = m_f.NewRecognize();
    EXPECT_EQ(got, 5) << m_log.Text().substr(0, 2000);
}

TEST(IT8ScanWindowTest, TheTableOfTheChartFinder)
{
    struct Case {
        int width;
        double x, y;
    };
    const Case cases[] = {{18, 0.1, 0.3}, {24, 0.1, 1}, {25, 2.1, 1}, {36, 0.67, 1}, {40, 2.67, 1},
                          {44, 0.33, 1},  {50, 2.1, 1}, {54, 4.1, 1}, {77, 3.33, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        double x = -1, y = -1, w = -1, l = -1;
        GetIT8ScanWindow(c.width, &x, &y, &w, &l);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(y, c.y);
        EXPECT_DOUBLE_EQ(w, 8.0);
        EXPECT_DOUBLE_EQ(l, 7.0);
    }
}

TEST(FindIT8MarksTest, MarkLineAndReset)
{
    CPicture pic;
    ASSERT_TRUE(it8test::MakePicture(pic, 50, 40, 300, PIC_RGB));
    CFindIT8 f;
    f.m_ptrPic = f.m_ptrPic_Raw = &pic;
    f.MarkLine(5, 7, 9, 7, 1, 2, 3);
    ASSERT_EQ(f.m_vMarkPoints.size(), 5u);
    EXPECT_EQ(f.m_vMarkPoints[0].index, (50 * 7 + 5) * 3);
    EXPECT_EQ(f.m_vMarkPoints[4].index, (50 * 7 + 9) * 3);
    f.MarkLine(3, 10, 3, 12, 1, 2, 3);
    EXPECT_EQ(f.m_vMarkPoints.size(), 8u);
    EXPECT_EQ(f.m_vMarkPoints[7].index, (50 * 12 + 3) * 3);
    f.MarkLine(0, 0, 3, 3, 1, 2, 3);
    EXPECT_EQ(f.m_vMarkPoints.size(), 8u) << "a slanted segment marks nothing";
    f.SetCorner(2, 4, 6);
    EXPECT_EQ(f.m_ptBlackCorners[2].x, 4);
    EXPECT_EQ(f.m_vMarkPoints.size(), 9u);
    f.SetCorner(2, -1, -1);
    EXPECT_EQ(f.m_ptBlackCorners[2].y, -1);
    EXPECT_EQ(f.m_vMarkPoints.size(), 9u) << "no mark for a corner not found";
    f.ResetMarkingPoints();
    EXPECT_TRUE(f.m_vMarkPoints.empty());
    EXPECT_GE(f.m_vMarkPoints.capacity(), 10000u);
}

// The card chart turned by up to the model's 0.4 degree.
class FindIT8RecognizeSkewTest : public FindIT8RecognizeTest, public ::testing::WithParamInterface<double> {};

TEST_P(FindIT8RecognizeSkewTest, CornersOnTheFrameAndSamplingWindowsInsideThePatches)
{
    optics::IT8ChartPlacement p = CardChart();
    p.skewDegrees = GetParam();
    Render(300, p);
    ASSERT_EQ(m_f.NewRecognize(), 0) << m_log.Text().substr(0, 3000);
    ExpectTopCorners(GetParam());
    ExpectBottomCorners();
    ExpectSamplingWindowsInsideThePatches();
}

INSTANTIATE_TEST_SUITE_P(Skews, FindIT8RecognizeSkewTest, ::testing::Values(0.2, -0.2, 0.4, -0.4),
                         [](const auto& info) {
                             const double s = info.param;
                             return std::string(s < 0 ? "Minus" : "Plus") +
                                    std::to_string(static_cast<int>(std::lround(std::fabs(s) * 10))) + "Tenths";
                         });

}  // namespace
