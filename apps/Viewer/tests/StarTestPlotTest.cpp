// The star test plot: its sweep list, application factor, distance axis and
// symbols, sweep selection with the shown curves kept per kind, the cursor
// read-out and the printout.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPrinter>

#include <filesystem>
#include <string>
#include <vector>

#include "ViewerTestSupport.h"
#include "controls/Gdi.h"
#include "viewer/dialogs/StarTestPlot.h"

using namespace qln::viewer;
namespace fs = std::filesystem;
using qln::controls::CDrawRecorder;
using qln::controls::Rgb;

namespace {

constexpr COLORREF kRed = Rgb(255, 0, 0);
constexpr COLORREF kBlack = Rgb(0, 0, 0);

// A sweep of rows rows, analysed, of segments segments all within their
// limits unless exceeded names one.
void MakeSweep(StarTestSweep& s, int rows, int segments, int exceeded = -1, int resolution = 600)
{
    s.Allocate(rows);
    s.Resolution = resolution;
    s.ScanSpeed = 3;
    s.ScanWidth = 24.5;
    s.colour = 0;
    s.analysed = 1;
    s.segmentCount = segments;
    for (int k = 0; k < segments; ++k) {
        s.segments[static_cast<size_t>(k)].centreRow = (k * rows) / std::max(segments, 1) + 1;
        s.segments[static_cast<size_t>(k)].value = 0.5;
        s.segments[static_cast<size_t>(k)].within = k == exceeded ? 0 : 1;
    }
    // As the limit check leaves it.
    s.pass = exceeded < 0 ? 1 : 0;
    for (int r = 0; r < rows; ++r)
        s.xVib[static_cast<size_t>(r)] = std::sin(r * 0.1);
}

class StarPlot : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewertest::App();
        plot.resize(800, 500);
        plot.InitControl();
        plot.m_pStarTest = &test;
    }
    // Draws and records the texts of the drawing.
    std::vector<qln::controls::CDrawnText> Draw()
    {
        CDrawRecorder recorder;
        auto* old = qln::controls::SetDrawRecorder(&recorder);
        plot.BuildCurves();
        plot.Redraw();
        qln::controls::SetDrawRecorder(old);
        return recorder.texts;
    }
    static const qln::controls::CDrawnText* Find(const std::vector<qln::controls::CDrawnText>& t,
                                                 const std::string& text)
    {
        for (const auto& d : t)
            if (d.text == text)
                return &d;
        return nullptr;
    }
    QRgb Pixel(int x, int y) const { return plot.CachedImage()->pixel(x, y) & 0xFFFFFF; }
    // Any pixel of the colour in a square around (x, y).
    bool ColourNear(int x, int y, QRgb colour, int r = 6) const
    {
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (Pixel(x + dx, y + dy) == colour)
                    return true;
        return false;
    }
    QPoint OverallSymbol() const
    {
        const auto& p = plot.m_rcPlot;
        return {(plot.GetWidth() + p.right) / 2, p.top + (p.bottom - p.top) / 4};
    }

    // The application before the control.
    QApplication& app = viewertest::App();
    CStarTest test;
    CA2_StarTest_Control plot;
};

}  // namespace

TEST_F(StarPlot, OneSweepDrawsNoOverallResult)
{
    MakeSweep(test.Sweep(0), 400, 12);
    test.m_SweepCount = 1;
    Draw();
    const QPoint at = OverallSymbol();
    EXPECT_FALSE(ColourNear(at.x(), at.y(), 0x00FF00, 12));
    EXPECT_FALSE(ColourNear(at.x(), at.y(), 0xFF0000, 12));
    // Two sweeps within their limits: the green tick.
    MakeSweep(test.Sweep(1), 400, 12);
    test.m_SweepCount = 2;
    Draw();
    EXPECT_TRUE(ColourNear(at.x(), at.y(), 0x00FF00, 12));
    // A segment exceeded anywhere, or a result code: the red cross.
    test.Sweep(1).segments[3].within = 0;
    Draw();
    EXPECT_FALSE(ColourNear(at.x(), at.y(), 0x00FF00, 12));
    EXPECT_TRUE(ColourNear(at.x(), at.y(), 0xFF0000, 12));
    test.Sweep(1).segments[3].within = 1;
    int32_t result = kStarLimitExceeded;
    test.m_pResult = &result;
    Draw();
    EXPECT_TRUE(ColourNear(at.x(), at.y(), 0xFF0000, 12));
}

// The list: "%d %c%c" in black for a passing sweep, red for one with an
// exceeded segment; a red cross for a sweep that failed, is not analysed
// or has fewer than 10 segments, even when it passed.
TEST_F(StarPlot, SweepListMarksWhatFailed)
{
    struct Case {
        int segments;
        int exceeded;
        bool analysed;
        COLORREF textColour;
        bool cross;
    };
    const Case cases[] = {{12, -1, true, kBlack, false},
                          {9, -1, true, kBlack, true},
                          {12, 4, true, kRed, true},
                          {12, -1, false, kBlack, true}};
    int j = 0;
    for (const Case& c : cases) {
        MakeSweep(test.Sweep(j), 400, c.segments, c.exceeded, 300 + j);
        test.Sweep(j).analysed = c.analysed ? 1 : 0;
        test.Sweep(j).colour = j == 1 ? 1 : 0;
        ++j;
    }
    test.m_SweepCount = 4;
    for (int selected = 0; selected < 4; ++selected) {
        test.m_Selected = selected;
        // Building the selected sweep's curves sets its pass flag from its marks.
        const auto texts = Draw();
        for (int k = 0; k < 4; ++k) {
            const Case& c = cases[k];
            const std::string line =
                std::to_string(300 + k) + (k == 1 ? " c" : " m") + (k == selected ? "<" : " ");
            const auto* t = Find(texts, line);
            ASSERT_NE(t, nullptr) << line;
            EXPECT_EQ(t->x, 15);
            EXPECT_EQ(t->y, plot.ListLineTop(k));
            if (k == selected || c.exceeded < 0)
                EXPECT_EQ(t->colour, c.textColour) << line;
            const int y = plot.ListLineTop(k) + plot.TextLineHeight() / 2;
            EXPECT_EQ(ColourNear(7, y, 0xFF0000, 3), c.cross) << line;
        }
    }
}

TEST_F(StarPlot, AxisAndSymbolsOnlyForSweepsOfMoreThanAHundredRows)
{
    for (const int rows : {100, 101}) {
        MakeSweep(test.Sweep(0), rows, 12);
        MakeSweep(test.Sweep(1), rows, 12);
        test.Sweep(0).scanned = 1;
        test.m_SweepCount = 2;
        test.m_Selected = 0;
        const auto texts = Draw();
        const bool shown = rows > 100;
        EXPECT_EQ(Find(texts, "0") != nullptr, shown) << rows;
        const QPoint at = OverallSymbol();
        EXPECT_EQ(ColourNear(at.x(), at.y(), 0x00FF00, 12), shown) << rows;
        const auto& p = plot.m_rcPlot;
        const int py = p.top + (p.bottom - p.top) * 3 / 4;
        EXPECT_EQ(Pixel(at.x() + 12, py + 12) == 0x7FFFFF, shown) << rows;
    }
    // 600 dpi, 6000 rows, centre 3000: marks at 2.54 x (0, 2.5, 5, 7.5, 10).
    MakeSweep(test.Sweep(0), 6000, 12);
    test.m_Selected = 0;
    auto texts = Draw();
    for (const char* label : {"0", "6", "12", "19", "25 cm"})
        EXPECT_NE(Find(texts, label), nullptr) << label;
    // Zoomed in at the start: the left marks would be negative, they read 0.
    plot.m_iZoom = 4;
    plot.m_iCenter = 100;
    plot.Redraw();
    CDrawRecorder recorder;
    auto* old = qln::controls::SetDrawRecorder(&recorder);
    plot.Redraw();
    qln::controls::SetDrawRecorder(old);
    int zeros = 0;
    for (const auto& t : recorder.texts)
        zeros += t.text == "0" && t.y > plot.m_rcPlot.bottom ? 1 : 0;
    // -2.75 and -1.16 read 0, so does 0.42 (cut), then 2.01 and 3.60.
    EXPECT_EQ(zeros, 3);
    EXPECT_NE(recorder.Find("2"), nullptr);
    EXPECT_NE(recorder.Find("3 cm"), nullptr);
}

TEST_F(StarPlot, ApplicationFactorOfAFailingSweep)
{
    MakeSweep(test.Sweep(0), 400, 12, 5);
    test.Sweep(0).applicationFactor = 1.3125;
    test.Sweep(0).worstSegment = 5;
    test.m_SweepCount = 1;
    auto texts = Draw();
    const auto* t = Find(texts, "App.Fct.   1.31 (5)");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, plot.GetWidth() / 2);
    EXPECT_EQ(t->y, plot.GetHeight() - plot.TextLineHeight() - 1);
    EXPECT_EQ(t->align & qln::controls::TA_CENTER, qln::controls::TA_CENTER);
    EXPECT_EQ(test.Sweep(0).pass, 0);
    // A factor of 0 or below is not written.
    test.Sweep(0).applicationFactor = 0;
    texts = Draw();
    for (const auto& d : texts)
        EXPECT_EQ(d.text.rfind("App.Fct.", 0), std::string::npos);
}

TEST_F(StarPlot, AClickOnAListLineSelectsThatSweepAndRebuildsItsCurves)
{
    MakeSweep(test.Sweep(0), 400, 12);
    MakeSweep(test.Sweep(1), 800, 12);
    test.m_SweepCount = 2;
    Draw();
    ASSERT_EQ(plot.m_channels[0].count, 400);
    plot.OnLButtonUp(0, QPoint(20, plot.ListLineTop(1) + 2));
    EXPECT_EQ(test.m_Selected, 1);
    EXPECT_EQ(test.m_Current, 1);
    EXPECT_EQ(plot.m_channels[0].count, 800);
    EXPECT_EQ(plot.m_channels[0].name, "X-vib");
    // Left of x = 5 is not the list's.
    plot.OnLButtonUp(0, QPoint(4, plot.ListLineTop(0) + 2));
    EXPECT_EQ(test.m_Selected, 1);
    plot.SelectLastSweep();
    EXPECT_EQ(test.m_Selected, 1);
    plot.OnLButtonUp(0, QPoint(20, plot.ListLineTop(0)));
    EXPECT_EQ(test.m_Selected, 0);
}

// Shown curves are kept per kind: measured and averaged each come back as
// the user left them.
TEST_F(StarPlot, ShownCurvesAreRememberedPerKind)
{
    MakeSweep(test.Sweep(0), 400, 12);
    MakeSweep(test.Sweep(1), 400, 12);
    test.Sweep(1).AvgResult = 1;
    test.m_SweepCount = 2;
    Draw();
    ASSERT_EQ(plot.m_channels[4].name, "Wide Line");
    EXPECT_FALSE(plot.m_channels[4].show);
    EXPECT_TRUE(plot.m_channels[4].wrap);
    EXPECT_FALSE(plot.m_channels[2].show);  // Y analysis off
    plot.m_channels[4].show = true;  // the user's legend clicks
    plot.m_channels[0].show = false;
    plot.OnLButtonUp(0, QPoint(20, plot.ListLineTop(1) + 1));
    ASSERT_EQ(plot.m_channels[0].name, "X-vib-avg");
    ASSERT_EQ(plot.m_channels[1].name, "Std Dev");
    EXPECT_TRUE(plot.m_channels[0].show);
    EXPECT_TRUE(plot.m_backgroundColours.empty());
    plot.m_channels[1].show = false;
    plot.OnLButtonUp(0, QPoint(20, plot.ListLineTop(0) + 1));
    EXPECT_EQ(plot.m_channels[0].name, "X-vib");
    EXPECT_FALSE(plot.m_channels[0].show);
    EXPECT_TRUE(plot.m_channels[4].show);
    plot.OnLButtonUp(0, QPoint(20, plot.ListLineTop(1) + 1));
    EXPECT_TRUE(plot.m_channels[0].show);
    EXPECT_FALSE(plot.m_channels[1].show);
}

TEST_F(StarPlot, CursorReadoutOfRow1200At600Dpi)
{
    MakeSweep(test.Sweep(0), 2400, 12);
    test.m_SweepCount = 1;
    Draw();
    // Centre 1200 lies under the middle of the control.
    CDrawRecorder recorder;
    auto* old = qln::controls::SetDrawRecorder(&recorder);
    plot.OnMouseMove(0, QPoint(plot.GetWidth() / 2, plot.GetHeight() / 2));
    qln::controls::SetDrawRecorder(old);
    EXPECT_EQ(plot.m_iCursorRow, 1200);
    ASSERT_NE(recorder.Find("  1200  "), nullptr);
    // " %4.1f cm ": the blank of the format, then 5.1 in four places.
    const auto* cm = recorder.Find("  5.1 cm ");
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(cm->x, plot.GetWidth() / 20);
    // Outside the inner part the cursor row is -1.
    plot.OnMouseMove(0, QPoint(3, 3));
    EXPECT_EQ(plot.m_iCursorRow, -1);
}

TEST_F(StarPlot, PictureModeHandsTheCursorRowToTheOwner)
{
    MakeSweep(test.Sweep(0), 2400, 12);
    test.Sweep(0).scanned = 1;
    test.m_SweepCount = 2;
    MakeSweep(test.Sweep(1), 2400, 12);
    Draw();
    std::vector<int> rows;
    plot.m_pfnRow = [&](int row) { rows.push_back(row); };
    const auto r = plot.PictureRect();
    ASSERT_GT(r.right, r.left);
    plot.OnLButtonUp(0, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_TRUE(plot.m_bPictureMode);
    EXPECT_EQ(Pixel((r.left + r.right) / 2 + 12, (r.top + r.bottom) / 2 + 12), 0x7FFF7Fu);
    const QPoint at(plot.GetWidth() / 2, plot.GetHeight() / 2);
    plot.OnMouseMove(0, at);
    plot.OnLButtonUp(0, at);
    EXPECT_EQ(rows, std::vector<int>{1200});
    // In picture mode the list does not select.
    plot.OnLButtonUp(0, QPoint(20, plot.ListLineTop(1) + 1));
    EXPECT_EQ(test.m_Selected, 0);
}

TEST_F(StarPlot, RightClickZoomsOut)
{
    MakeSweep(test.Sweep(0), 1000, 12);
    test.m_SweepCount = 1;
    Draw();
    plot.m_iZoom = 4;
    plot.m_iCenter = 100;
    plot.OnRButtonUp(0, QPoint(plot.GetWidth() / 2, plot.GetHeight() / 2));
    EXPECT_EQ(plot.m_iZoom, 2);
    EXPECT_EQ(plot.m_iCenter, 250);  // raised to the view width 1000 / 4
    plot.OnRButtonUp(0, QPoint(2, 2));
    EXPECT_EQ(plot.m_iZoom, 2);
}

TEST_F(StarPlot, PrintsItsThreeLinesAboveThePlot)
{
    MakeSweep(test.Sweep(0), 400, 12);
    test.m_SweepCount = 1;
    Draw();
    const fs::path pdf = fs::temp_directory_path() / ("star_plot_" + std::to_string(::getpid()) + ".pdf");
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf.string()));
        printer.setResolution(72);
        QPainter painter(&printer);
        qln::controls::BeginGdiState(painter);
        plot.PrintContent(&painter, 0);
    }
    const std::string text = viewertest::PdfText(pdf.string());
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("ScanSpeed 3 ScanWidth 24.50 Resolution 600"), std::string::npos) << text;
    fs::remove(pdf);
    fs::remove(pdf.string() + ".txt");
}

TEST_F(StarPlot, LooksAsReviewed)
{
    MakeSweep(test.Sweep(0), 2400, 14, 3);
    MakeSweep(test.Sweep(1), 2400, 14);
    MakeSweep(test.Sweep(2), 2400, 8);
    test.Sweep(0).scanned = 1;
    test.Sweep(0).applicationFactor = 1.5;
    test.Sweep(0).worstSegment = 3;
    for (int r = 0; r < 2400; r += 170)
        test.Sweep(0).rowColour[static_cast<size_t>(r)] = kStarYellow;
    for (int r = 0; r < 2400; ++r)
        test.Sweep(0).xSegmentValue[static_cast<size_t>(r)] = 0.5 + (r / 170) * 0.1;
    test.m_SweepCount = 3;
    plot.BuildCurves();
    plot.Redraw();
    QImage picture = *plot.CachedImage();
    qlntest::ExpectLooksLikeReference(picture, VIEWER_REFERENCE_DIR, "star_test_plot", "QLN_WRITE_VIEWER_REFERENCES");
}
