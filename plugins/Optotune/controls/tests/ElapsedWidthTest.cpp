// The elapsed time control (a test clock, the Qt timer and its id) and the
// width/centre control's two gauges, offscreen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdint>

#include "TestControlSupport.h"
#include "optotune/controls/ElapsedWidthControls.h"
#include "optotune/controls/ItemMath.h"

namespace {

using namespace optotunetest;
using qln::optotune::CElapsed_Control;
using qln::optotune::CWidthCenter_Control;
namespace oc = qln::optotune;

// Runs the event loop until done() holds or about two seconds passed.
template <class Done>
bool SpinUntil(Done done, int maxMs = 2000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < maxMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Counts the timer events that reach the hook.
class CountingElapsed : public CElapsed_Control {
public:
    void OnTimer(int timerId) override
    {
        ++events;
        CElapsed_Control::OnTimer(timerId);
    }
    int events = 0;
};

struct Elapsed : ::testing::Test {
    Elapsed()
    {
        elapsed.SetTickSource([this] { return now; });
        Host(elapsed, 80, 20);
    }
    // The text the last drawing wrote.
    std::string Shown()
    {
        recording.texts.Clear();
        elapsed.Redraw();
        return recording.texts.texts.empty() ? std::string() : recording.texts.texts.back().text;
    }
    uint32_t now = 5000;
    controlstest::Recording recording;
    CountingElapsed elapsed;
};

TEST_F(Elapsed, RoundsToTheNearestSecondAndDrawsCentredInGreyText)
{
    elapsed.Start();
    ASSERT_NE(elapsed.m_nTimer, 0);
    EXPECT_EQ(elapsed.m_dwStartTick, 5000u);
    now = 5000 + 3599400;
    elapsed.OnTimer(elapsed.m_nTimer);
    EXPECT_EQ(Shown(), "0:59:59");
    now = 5000 + 3599500;
    elapsed.OnTimer(elapsed.m_nTimer);
    EXPECT_EQ(Shown(), "1:00:00");
    const auto* text = recording.texts.Find("1:00:00");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->x, 80 / 2);
    EXPECT_EQ(text->y, 0);
    EXPECT_EQ(text->fontHeight, 14);
    EXPECT_EQ(text->face, "MS Sans Serif");
    EXPECT_EQ(text->colour, oc::GetSysColor(&elapsed, oc::COLOR_GRAYTEXT));
    EXPECT_EQ(PixelOf(elapsed, 2, 18), kFace);
    elapsed.Stop();
}

TEST_F(Elapsed, OnlyItsOwnTimerWhileRunningMovesTheDisplay)
{
    // Never started: no id matches, not even 0.
    now += 7000;
    elapsed.OnTimer(0);
    elapsed.OnTimer(1);
    EXPECT_EQ(Shown(), "0:00:00");

    elapsed.Start();
    const int id = elapsed.m_nTimer;
    now += 65000;
    elapsed.OnTimer(id + 1);
    EXPECT_EQ(Shown(), "0:00:00");
    elapsed.OnTimer(id);
    EXPECT_EQ(Shown(), "0:01:05");

    elapsed.Stop();
    EXPECT_EQ(elapsed.m_nTimer, 0);
    now += 10000;
    elapsed.OnTimer(id);
    elapsed.OnTimer(0);
    EXPECT_EQ(Shown(), "0:01:05");
}

TEST_F(Elapsed, ElapsedTimeOfTwoToThe32MillisecondsWrapsToZero)
{
    now = 0xFFFFF000u;
    elapsed.Start();
    now = 0xFFFFF000u + 12000u;  // wraps past 0
    elapsed.OnTimer(elapsed.m_nTimer);
    EXPECT_EQ(Shown(), "0:00:12");
    now = 0xFFFFF000u;  // 2^32 ms after the start
    elapsed.OnTimer(elapsed.m_nTimer);
    EXPECT_EQ(Shown(), "0:00:00");
    elapsed.Stop();
}

TEST_F(Elapsed, TheQtTimerDrivesTheDisplayAndStopEndsIt)
{
    elapsed.Start();
    now += 5000;
    ASSERT_TRUE(SpinUntil([&] { return elapsed.m_iSeconds == 5; }));
    EXPECT_EQ(Shown(), "0:00:05");
    elapsed.Stop();
    const int before = elapsed.events;
    now += 5000;
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(elapsed.events, before);
    EXPECT_EQ(Shown(), "0:00:05");
}

TEST_F(Elapsed, ResetWithoutStopLeavesTheTimerRunningButTheDisplayStill)
{
    elapsed.Start();
    now += 3000;
    elapsed.OnTimer(elapsed.m_nTimer);
    elapsed.Reset();
    EXPECT_EQ(elapsed.m_nTimer, 0);
    EXPECT_EQ(elapsed.m_dwStartTick, now);
    EXPECT_EQ(Shown(), "0:00:00");
    now += 9000;
    const int before = elapsed.events;
    ASSERT_TRUE(SpinUntil([&] { return elapsed.events >= before + 2; }));
    EXPECT_EQ(Shown(), "0:00:00");
    // A new start counts from now with one timer again.
    elapsed.Start();
    now += 2000;
    ASSERT_TRUE(SpinUntil([&] { return elapsed.m_iSeconds == 2; }));
    elapsed.Stop();
    const int stopped = elapsed.events;
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(elapsed.events, stopped);
}

// ---- Width and centre ----------------------------------------------------------

struct WidthCenter : ::testing::Test {
    static constexpr int w = 300;
    static constexpr int h = 400;
    WidthCenter() { Host(control, w, h); }
    controlstest::Recording recording;
    CWidthCenter_Control control;
    // The width gauge's box and the centre gauge's box.
    const int wx = w / 2 - (w / 3) / 2, wy = h / 10, ww = w / 3, wh = h * 12 / 20;
    const int cx = 0, cy = 8 * h / 10, cw = w, ch = h / 7;
};

COLORREF Ref(const oc::Rgb3& c)
{
    return Rgb(c.r, c.g, c.b);
}

TEST_F(WidthCenter, WithoutValidValuesTwoGreyGaugesWithoutMarksAndTheTitle)
{
    control.SetValues(1.0, 100.0, 0.5, 1.9, 100.0, -0.5);
    const auto* title = recording.texts.Find("Scan Width");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->x, w / 2);
    EXPECT_EQ(title->y, 0);
    EXPECT_EQ(title->fontHeight, 2 * (h / 10) / 3);
    // Grey gradients: the vertical one row by row, the horizontal one column
    // by column (below its scale's labels).
    EXPECT_EQ(PixelOf(control, wx + ww * 3 / 4, wy + 2), Ref(oc::RedGreenRedGradient(2, wh, true)));
    EXPECT_EQ(PixelOf(control, cx + 5, cy + ch - 3), Ref(oc::RedGreenRedGradient(5, cw, true)));
    // No marks: face where the marks would lie.
    const int m = oc::GaugePosition(0.5, wy, wh, 100.0);
    EXPECT_EQ(PixelOf(control, wx - ww / 2, m), kFace);
    const int l = oc::GaugePosition(0.5, cx, cw, 100.0);
    EXPECT_NE(PixelOf(control, l, cy + ch / 2), Ref(oc::MarkRowColour(0, ch, false)));
    EXPECT_EQ(PixelOf(control, 2, h - 2), kFace);
}

TEST_F(WidthCenter, ValidValuesDrawTheVerticalMarkOutsideAndTheHorizontalMarkInside)
{
    control.m_bWidthValid = true;
    control.m_bCentreValid = true;
    // Width mark inside its window (green), centre mark beyond it (red).
    control.SetValues(1.0, 100.0, 0.5, 1.9, 100.0, -5.0);
    ASSERT_TRUE(control.m_pGauge);
    EXPECT_EQ(PixelOf(control, wx + ww * 3 / 4, wy + 2), Ref(oc::RedGreenRedGradient(2, wh, false)));
    EXPECT_EQ(PixelOf(control, cx + 5, cy + ch - 3), Ref(oc::RedGreenRedGradient(5, cw, false)));
    // The vertical mark's first column lies half the gauge's width left of it.
    const int m = oc::GaugePosition(0.5, wy, wh, 100.0);
    EXPECT_EQ(PixelOf(control, wx - ww / 2, m), Ref(oc::MarkRowColour(0, ww, false)));
    EXPECT_EQ(PixelOf(control, wx - ww / 2 - 1, m), kFace);
    // The horizontal mark's tip row is the gauge's middle row.
    const int l = oc::GaugePosition(5.0, cx, cw, 100.0);
    EXPECT_EQ(PixelOf(control, l, cy + ch / 2), Ref(oc::MarkRowColour(0, ch, true)));
    // The gauge item was last set up for the centre.
    EXPECT_TRUE(control.m_pGauge->m_bHorizontal);
    EXPECT_FALSE(control.m_pGauge->m_bMarkOutside);
    EXPECT_EQ(control.m_pGauge->m_iLeft, cx);
    EXPECT_EQ(control.m_pGauge->m_iTop, cy);
    EXPECT_EQ(control.m_pGauge->m_iCx, cw);
    EXPECT_EQ(control.m_pGauge->m_iCy, ch);
    EXPECT_DOUBLE_EQ(control.m_dCentreMark, -5.0);
}

TEST(WidthCenterEdges, AControlOfNoSizeDrawsWithoutFault)
{
    CWidthCenter_Control control;
    Host(control, 0, 0);
    control.m_bWidthValid = true;
    control.m_bCentreValid = true;
    control.SetValues(1.0, 100.0, 0.5, 1.9, 100.0, 0.0);
    CElapsed_Control elapsed;
    uint32_t now = 0;
    elapsed.SetTickSource([&] { return now; });
    Host(elapsed, 0, 0);
    elapsed.Start();
    now = 2000;
    elapsed.OnTimer(elapsed.m_nTimer);
    EXPECT_EQ(elapsed.m_iSeconds, 2);
    elapsed.Stop();
}

}  // namespace
