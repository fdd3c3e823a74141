// The value graph control and the result symbols on the offscreen platform:
// graphs read from the cached image at the positions the scales give, labels
// and names through the recording of drawn texts.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "controls/SymbolPainter.h"
#include "controls/ValueGraph.h"

using namespace qln::controls;
using controlstest::App;

namespace {

COLORREF At(const CBasicTestControl& c, int x, int y) {
    const QRgb p = c.CachedImage()->pixel(x, y);
    return Rgb(qRed(p), qGreen(p), qBlue(p));
}

bool Contains(const CBasicTestControl& c, COLORREF colour) {
    const QImage* image = c.CachedImage();
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x)
            if (At(c, x, y) == colour)
                return true;
    return false;
}

constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kRedRef = 0x0000FF;
constexpr COLORREF kPurple = 0x800080;
constexpr COLORREF kOlive = 0x008080;

// 400 x 300 after initialisation: margins 40 and 30, inner box 40..360 x 30..270.
struct GraphFixture : ::testing::Test {
    GraphFixture() { control.resize(401, 301); }
    void AddSeries(const std::string& name, std::vector<double> values, COLORREF colour) {
        CDoubleSeries& s = control.m_pSeries[static_cast<size_t>(control.m_iSeriesCount++)];
        s.m_strName = name;
        s.m_iCount = static_cast<int>(values.size());
        s.m_pValues = std::move(values);
        s.m_crColor = colour;
    }
    std::vector<std::string> Texts() const { return recording.texts.Texts(); }
    bool app = (App(), true);  // before any widget
    controlstest::Recording recording;
    CDouble_Control control;
};

TEST_F(GraphFixture, CenteredSeriesIsDrawnInTheFiveRange) {
    AddSeries("a", {0.0, 4.3, -2.0, 1.0}, kBlue);
    control.InitControl();
    ASSERT_EQ(control.GetWidth(), 400);
    ASSERT_EQ(control.m_iMarginX, 40);
    ASSERT_EQ(control.m_iMarginY, 30);
    // 24 pixels per unit around the middle row 150; 106.67 pixels per index.
    EXPECT_EQ(At(control, 40, 150), kBlue);
    EXPECT_EQ(At(control, 146, 150 - 103), kBlue);
    EXPECT_EQ(At(control, 253, 150 + 48), kBlue);
    const auto texts = Texts();
    for (const char* label : {"-5.0", "0.0", "5.0"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), label), texts.end()) << label;
    // The mean 0.825 at 150 - 20, with its value beside it.
    EXPECT_EQ(At(control, 359, 130), kBlue);
    const CDrawnText* mean = recording.texts.Find("0.82");
    ASSERT_NE(mean, nullptr);
    EXPECT_EQ(mean->x, 364);
    // Grid lines a tenth of the inner height apart, light gray.
    EXPECT_EQ(At(control, 100, 150 - 24), 0xC8C8C8U);
    EXPECT_EQ(At(control, 100, 150 - 96), 0xC8C8C8U);
}

TEST_F(GraphFixture, LegendRowsToggleTheirSeries) {
    AddSeries("alpha", {1.0, 2.0}, kBlue);
    AddSeries("beta", {-1.0, -2.0}, kPurple);
    AddSeries("gamma", {0.5, 0.7}, kOlive);
    control.InitControl();
    EXPECT_TRUE(Contains(control, kPurple));
    // The top-left corner switches to the legend.
    control.OnLButtonDblClk(0, QPoint(1, 1));
    ASSERT_EQ(control.m_iView, 1);
    std::vector<std::string> names;
    for (const auto& t : recording.texts.texts)
        if (t.text == "alpha" || t.text == "beta" || t.text == "gamma")
            names.push_back(t.text);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    const int fontHeight = control.GetFontHeight();
    ASSERT_GT(fontHeight, 0);
    EXPECT_EQ(recording.texts.Find("beta")->y, control.m_iMarginY + fontHeight);
    // Each row carries a tick while its series is shown.
    EXPECT_TRUE(Contains(control, 0x00FF00));
    EXPECT_FALSE(Contains(control, kRedRef));

    control.OnLButtonDown(0, QPoint(60, control.m_iMarginY + fontHeight + 2));
    EXPECT_FALSE(control.m_pSeries[1].m_bVisible);
    EXPECT_TRUE(control.m_pSeries[0].m_bVisible);
    EXPECT_TRUE(Contains(control, kRedRef));  // its row shows a cross now
    // Just above the first row still counts as the first; beyond the last row nothing.
    control.OnLButtonDown(0, QPoint(60, control.m_iMarginY - 3));
    EXPECT_FALSE(control.m_pSeries[0].m_bVisible);
    control.OnLButtonDown(0, QPoint(60, control.m_iMarginY + 5 * fontHeight));
    control.OnLButtonDown(0, QPoint(60, control.m_iMarginY - fontHeight - 1));
    EXPECT_FALSE(control.m_pSeries[0].m_bVisible);
    EXPECT_TRUE(control.m_pSeries[2].m_bVisible);

    // Outside the corner a double click changes nothing; in it, back to the graphs.
    control.OnLButtonDblClk(0, QPoint(control.m_iMarginX / 2, 1));
    EXPECT_EQ(control.m_iView, 1);
    control.OnLButtonDblClk(0, QPoint(2, 2));
    EXPECT_EQ(control.m_iView, 0);
    EXPECT_FALSE(Contains(control, kPurple));
    EXPECT_FALSE(Contains(control, kBlue));
    EXPECT_TRUE(Contains(control, kOlive));
}

TEST_F(GraphFixture, AutoscaledLabelsStepsAndOwnMeanPosition) {
    control.m_bCenteredGraphs = false;
    control.m_strTitle = "Title";
    AddSeries("a", {0.0, 4.3, 2.0}, kBlue);
    control.InitControl();
    std::vector<std::string> labels;
    for (const auto& t : recording.texts.texts)
        if (t.align == (TA_RIGHT | TA_TOP))
            labels.push_back(t.text);
    EXPECT_EQ(labels, (std::vector<std::string>{"4.5", "4.0", "3.5", "3.0", "2.5", "2.0", "1.5", "1.0", "0.5", "0.0",
                                                 "-0.5"}));
    EXPECT_EQ(recording.texts.Find("Title")->x, 200);
    // 48 pixels per unit from -0.5 at row 270: the mean 2.1 lies at row 145,
    // where the curve has it (the centred rule would put it at row 49).
    EXPECT_EQ(At(control, 359, 145), kBlue);
    EXPECT_NE(At(control, 359, 49), kBlue);
    // Index labels 0, 1, 2 under the box, centred on their ticks.
    const CDrawnText* two = recording.texts.Find("2");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->x, 360);

    recording.texts.Clear();
    control.m_pSeries[0].m_pValues = {100.0, 600.0};
    control.m_pSeries[0].m_iCount = 2;
    control.m_dMarker = 1.0;
    control.Redraw();
    labels.clear();
    for (const auto& t : recording.texts.texts)
        if (t.align == (TA_RIGHT | TA_TOP))
            labels.push_back(t.text);
    ASSERT_EQ(labels.size(), 13u);
    EXPECT_EQ(labels.front(), "650.0");
    EXPECT_EQ(labels.back(), "50.0");
    // The marker at index 1 of 2: a red line a half of the inner width in.
    EXPECT_EQ(At(control, 40 + 160, 100), kRedRef);
}

TEST(ValueGraph, EveryShownSeriesIsDrawnInOneFrameWithOneSetOfLabels) {
    App();
    constexpr COLORREF kRed = 0x0000FF;
    constexpr COLORREF kGreen = 0x00FF00;
    struct Case {
        const char* name;
        bool centred;
        // Rows of the values 3, 3.5, 1, -1, -3 and -3.5.
        std::array<int, 6> rows;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        // 24 pixels per unit around row 150.
        {"centred", true, {78, 66, 126, 174, 222, 234}, {"-5.0", "0.0", "5.0"}},
        // The range of all shown series, -3.5..3.5, rounded to -4..4: 30
        // pixels per unit up from row 270; the hidden series counts for
        // nothing.
        {"autoscaled",
         false,
         {60, 45, 120, 180, 240, 255},
         {"4.0", "3.0", "2.0", "1.0", "0.0", "-1.0", "-2.0", "-3.0", "-4.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controlstest::Recording recording;
        CDouble_Control control;
        control.resize(401, 301);
        control.m_bCenteredGraphs = c.centred;
        const auto add = [&](std::vector<double> values, COLORREF colour, bool visible) {
            CDoubleSeries& s = control.m_pSeries[static_cast<size_t>(control.m_iSeriesCount++)];
            s.m_iCount = static_cast<int>(values.size());
            s.m_pValues = std::move(values);
            s.m_crColor = colour;
            s.m_bVisible = visible;
        };
        add({3.0, 3.5, 3.0, 3.5, 3.0}, kBlue, true);
        add({1.0, -1.0, 1.0, -1.0, 1.0}, kRed, true);
        add({40.0, -40.0, 40.0, -40.0, 40.0}, kPurple, false);
        add({-3.0, -3.5, -3.0, -3.5, -3.0}, kGreen, true);
        control.InitControl();
        control.show();
        QCoreApplication::processEvents();
        const QImage shot = control.grab().toImage();
        const auto colourAt = [&](int x, int y) {
            const QRgb p = shot.pixel(x, y);
            return Rgb(qRed(p), qGreen(p), qBlue(p));
        };
        // 80 pixels per index from column 40; the last point is where the
        // last line ends, which a line leaves out.
        const int columns[] = {40, 120, 200, 280};
        const struct {
            COLORREF colour;
            int high;
            int low;
        } curves[] = {{kBlue, c.rows[0], c.rows[1]}, {kRed, c.rows[2], c.rows[3]}, {kGreen, c.rows[4], c.rows[5]}};
        for (const auto& curve : curves)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(colourAt(columns[i], i % 2 == 0 ? curve.high : curve.low), curve.colour)
                    << std::hex << curve.colour << std::dec << " index " << i;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ASSERT_NE(colourAt(x, y), kPurple) << x << "," << y;

        std::vector<std::string> labels;
        for (const auto& t : recording.texts.texts)
            if (t.align == (TA_RIGHT | TA_TOP))
                labels.push_back(t.text);
        if (c.centred)
            std::sort(labels.begin(), labels.end());
        EXPECT_EQ(labels, c.labels);
        // One mean beside the box for each shown series.
        for (const char* mean : {"3.20", "0.20", "-3.20"})
            EXPECT_NE(recording.texts.Find(mean), nullptr) << mean;
        EXPECT_EQ(recording.texts.Find("8.00"), nullptr);
    }
}

TEST_F(GraphFixture, SeriesOfFewerThanTwoValuesAreNotDrawn) {
    AddSeries("one", {3.0}, kBlue);
    AddSeries("none", {}, kPurple);
    control.InitControl();
    EXPECT_FALSE(Contains(control, kBlue));
    EXPECT_FALSE(Contains(control, kPurple));
    control.m_bCenteredGraphs = false;
    control.Redraw();
    EXPECT_FALSE(Contains(control, kBlue));
}

// Draws one symbol at (50, 50), size 3, default colour.
class SymbolControl : public CBasicTestControl {
public:
    int kind = 0;
    int count = 1;
    bool DrawTest(QPainter* dc, int, int) override {
        CSymbolPainter(this).DrawTestSymbol(kind, dc, 50, 50, 3, count, 0);
        return true;
    }
};

TEST(SymbolPainter, EachKindDrawsItsShapeInItsDefaultColour) {
    App();
    struct Case {
        int kind;
        COLORREF colour;
        COLORREF outline;
    };
    const Case cases[] = {{1, 0x00FF00, 0}, {2, 0x0000FF, 0}, {3, 0x00FFFF, 0},         {4, 0x00FFFF, 0},
                          {5, 0x00FF00, 0}, {6, 0x7F7F7F, 0}, {7, 0x00FFFF, 0x323232}, {8, 0xB4B4B4, 0x323232},
                          {9, 0x00FF00, 0}, {10, 0x00FF00, 0}, {11, 0x00FF00, 0},      {12, 0x00FF00, 0}};
    for (const Case& c : cases) {
        SymbolControl control;
        control.kind = c.kind;
        // The right arrow's coloured rows are one pixel shorter than the others:
        // at size + count 4 they are empty.
        control.count = c.kind == 11 ? 3 : 1;
        control.resize(101, 101);
        control.InitControl();
        EXPECT_TRUE(Contains(control, c.colour)) << c.kind;
        bool outline = false;
        for (int y = 20; y < 80 && !outline; ++y)
            for (int x = 20; x < 80 && !outline; ++x)
                outline = At(control, x, y) == c.outline;
        EXPECT_TRUE(outline) << c.kind;
    }
    // The tick's outline starts at (x - size / 2 - 2 x size, y - size).
    SymbolControl tick;
    tick.kind = 1;
    tick.resize(101, 101);
    tick.InitControl();
    EXPECT_EQ(At(tick, 43, 47), 0x000000U);
    // The cross's outline starts at (x - 2 x size, y - 2 x size).
    SymbolControl cross;
    cross.kind = 2;
    cross.resize(101, 101);
    cross.InitControl();
    EXPECT_EQ(At(cross, 44, 44), 0x000000U);
}

TEST(SymbolPainter, KindsZeroAndThirteenDrawNothing) {
    App();
    for (int kind : {0, 13, -1}) {
        SymbolControl control;
        control.kind = kind;
        control.resize(101, 101);
        control.InitControl();
        for (int y = 10; y < 90; ++y)
            for (int x = 10; x < 90; ++x)
                ASSERT_EQ(At(control, x, y), 0xFFFFFFU) << kind << " " << x << "," << y;
    }
}

}  // namespace
