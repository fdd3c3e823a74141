// The light profile window on the offscreen platform: its size and caption,
// the first profile centred and later ones keeping the user's view, the line
// chosen by the scan colour, the pixel under the cursor in the title, Escape,
// and feeds that arrive after the window was closed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include "WorkerRig.h"
#include "lensguide/ShowLpfDialog.h"

namespace {
using namespace lensguide;
using workertest::WorkerTest;

// Feeds are queued for the GUI thread, which here is the thread that runs the test. A test
// therefore posts a feed, calls Flush and only then looks at the control.
class WindowTest : public WorkerTest {
protected:
    void Flush() { QCoreApplication::processEvents(); }
    // Works by toggling, so it needs a closed window: called with one open, it would close that
    // window and the assertion would fail. That assertion returns from Open alone, not from the
    // test that called it.
    void Open()
    {
        m_worker.ToggleLightProfileWindow();
        ASSERT_NE(m_worker.LightProfileWindow(), nullptr);
        m_worker.LightProfileWindow()->repaint();  // the first paint
        Flush();
    }
};

TEST_F(WindowTest, TheWindowHasItsCaptionAndSize)
{
    // Built without the worker. Caption and size must already be there before OnInitDialog; the
    // control's mode and its zooming half are looked at after it.
    CCAW_Show_LPF window;
    EXPECT_EQ(window.windowTitle().toStdString(), "Light Profile");
    EXPECT_EQ(window.width(), DluX(481));
    EXPECT_EQ(window.height(), DluY(202));
    window.OnInitDialog();
    EXPECT_EQ(window.Control().m_iMode, 1);
    EXPECT_TRUE(window.Control().m_bUpperHalfZoomsOut);
}

TEST_F(WindowTest, TheFirstProfileIsCentredAndLaterOnesKeepTheView)
{
    // Two cameras of 600 and 400 pixels make one line of 1000, so the centre expected below is
    // 500.
    MakeLine({600, 400}, true, 50);
    Open();
    CCAW_Show_LPF* window = m_worker.LightProfileWindow();
    ASSERT_TRUE(window->IsPainted());
    m_worker.FeedLightProfileWindow();
    Flush();
    EXPECT_EQ(window->Control().m_iCenter, 500);
    EXPECT_EQ(window->Control().Length(), 1000);
    // Neither value may match what a fresh centring would give: had the second feed centred again,
    // the centre would be back at 500.
    window->Control().m_iCenter = 200;
    window->Control().SetZoom(4);
    m_worker.FeedLightProfileWindow();
    Flush();
    EXPECT_EQ(window->Control().m_iCenter, 200);
    int zoom = 0;
    window->Control().GetZoom(zoom);
    EXPECT_EQ(zoom, 4);
    m_worker.CloseLightProfileWindow();
}

TEST_F(WindowTest, TheScanColourChoosesTheLine)
{
    // Each plane gets its own value, so one pixel of the feed tells which plane was taken. Gray
    // shows green's 20 under colour 3; RGB shows blue's 30 under colour -1.
    struct Case {
        int colour;
        int shownColour;
        uint8_t value;  // red 10, green 20, blue 30
    } cases[] = {{QLN_COLOR_RED, 0, 10}, {QLN_COLOR_GREEN, 1, 20}, {QLN_COLOR_BLUE, 2, 30},
                 {QLN_COLOR_GRAY, 3, 20}, {QLN_COLOR_RGB, -1, 30}};
    MakeLine({60, 40}, true, 0);
    for (int x = 0; x < 100; ++x) {
        m_scan.m_pRed[x] = 10;
        m_scan.m_pGreen[x] = 20;
        m_scan.m_pBlue[x] = 30;
    }
    for (const Case& c : cases) {
        m_scan.m_eColor = c.colour;
        // The feed is built directly on this thread, so no window has to be open and nothing has
        // to be flushed.
        const LpfFeed feed = m_worker.MakeWindowFeed();
        EXPECT_EQ(feed.colour, c.shownColour) << c.colour;
        ASSERT_EQ(feed.line.size(), 100u);
        EXPECT_EQ(feed.line[5], c.value) << c.colour;
        // Borders add up along the line: 60 ends the first camera, and 60 + 40 = 100 ends the
        // second.
        EXPECT_EQ(feed.borders[0], 60);
        EXPECT_EQ(feed.borders[1], 100);
    }
}

TEST_F(WindowTest, TheCursorPixelGoesIntoTheTitle)
{
    MakeLine({3000}, false, 50);
    Open();
    CCAW_Show_LPF* window = m_worker.LightProfileWindow();
    m_worker.FeedLightProfileWindow();
    Flush();
    // Draws at once instead of waiting for a paint event, so that the columns read next belong to
    // the line just fed.
    window->Control().DrawVisibleRange();
    auto& control = window->Control();
    const std::vector<int>& columns = control.ColumnSamples();
    // Finds the leftmost column showing pixel 1234 or a later one. With samples 1230 and 1236 side
    // by side it takes the second, and the title must then name 1236. If no column qualifies, x
    // stays -1 and the test stops before using it as an index.
    int x = -1;
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] >= 1234 && x < 0)
            x = static_cast<int>(i);
    ASSERT_GE(x, 0);
    const int pixel = columns[static_cast<size_t>(x)];
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), control.mapToGlobal(QPointF(x, 10)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the title can be compared without a Flush.
    QCoreApplication::sendEvent(&control, &move);
    EXPECT_EQ(window->windowTitle().toStdString(), "Cursor at pixel " + std::to_string(pixel));
    // A move over the scroll bar, outside the control, leaves the title.
    QMouseEvent outside(QEvent::MouseMove, QPointF(5, 5), window->ScrollBar()->mapToGlobal(QPointF(5, 5)),
                        Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->ScrollBar(), &outside);
    EXPECT_EQ(window->windowTitle().toStdString(), "Cursor at pixel " + std::to_string(pixel));
    m_worker.CloseLightProfileWindow();
}

TEST_F(WindowTest, LeftZoomsInAndRightZoomsOut)
{
    MakeLine({3000}, false, 50);
    Open();
    CCAW_Show_LPF* window = m_worker.LightProfileWindow();
    m_worker.FeedLightProfileWindow();
    Flush();
    auto& control = window->Control();
    int before = 0, after = 0;
    control.GetZoom(before);
    const QPointF lower(100, control.height() - 10);  // the upper half zooms out
    QMouseEvent left(QEvent::MouseButtonPress, lower, control.mapToGlobal(lower), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&control, &left);
    control.GetZoom(after);
    EXPECT_GT(after, before);
    QMouseEvent right(QEvent::MouseButtonPress, lower, control.mapToGlobal(lower), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&control, &right);
    int back = 0;
    control.GetZoom(back);
    // Compared with the zoom after the left click, not with the starting one: the right click has
    // to zoom out, but need not land exactly where the test began.
    EXPECT_LT(back, after);
    m_worker.CloseLightProfileWindow();
}

TEST_F(WindowTest, EscapeDoesNotCloseTheWindow)
{
    Open();
    CCAW_Show_LPF* window = m_worker.LightProfileWindow();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &escape);
    // close() is tried as well as Escape, since it reaches the window by another route, as a close
    // event. Neither may hide it or change the worker's pointer; the toggle below does close it.
    window->close();
    Flush();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(m_worker.LightProfileWindow(), window);
    m_worker.ToggleLightProfileWindow();
    EXPECT_EQ(m_worker.LightProfileWindow(), nullptr);
    EXPECT_FALSE(m_worker.m_bLpfWindowShown.load());
}

TEST_F(WindowTest, FeedsAfterTheWindowClosedAreDropped)
{
    MakeLine({600, 400}, true, 50);
    for (int i = 0; i < 10; ++i) {
        Open();
        m_worker.FeedLightProfileWindow();  // queued, not yet delivered
        m_worker.FeedLightProfileWindow();
        // Closing must come before Flush. Flushed first, both feeds would reach an open window and
        // the case would not be tested.
        m_worker.ToggleLightProfileWindow();
        Flush();  // delivered to no window
        EXPECT_EQ(m_worker.LightProfileWindow(), nullptr);
    }
}

TEST_F(WindowTest, TheEmbeddedControlShowsTheLatestLineOnTheGuiThread)
{
    MakeLine({600, 400}, true, 50);
    m_worker.FeedLightProfileControl();
    EXPECT_EQ(m_worker.LightProfileControl().Length(), 0);  // not before the GUI thread runs
    Flush();
    EXPECT_EQ(m_worker.LightProfileControl().Length(), 1000);
    EXPECT_EQ(m_worker.LightProfileControl().m_iCenter, 500);
    EXPECT_EQ(m_worker.LightProfileControl().Profile()[3], 50);
    // Width stays at 1000 and only the value changes, so pixel 3 alone tells the new line from the
    // old.
    Paint(0, 1000, 90);
    m_worker.FeedLightProfileControl();
    Flush();
    EXPECT_EQ(m_worker.LightProfileControl().Profile()[3], 90);
}

TEST_F(WindowTest, FeedsAGuiThreadHasNotTakenYetAreReplacedByTheNewest)
{
    // Passes faster than the GUI thread: the view draws the newest line once
    // instead of every line in turn.
    MakeLine({600, 400}, true, 50);
    for (int i = 0; i < 20; ++i)
        m_worker.FeedLightProfileControl();
    Paint(0, 1000, 90);
    m_worker.FeedLightProfileControl();
    Flush();
    // Twenty-one feeds were posted without a Flush, yet one is taken. The 90 below shows that the
    // survivor is the last one posted, not the first.
    EXPECT_EQ(m_worker.m_ControlFeed.Taken(), 1);
    EXPECT_EQ(m_worker.LightProfileControl().Profile()[3], 90);
    Open();
    for (int i = 0; i < 20; ++i)
        m_worker.FeedLightProfileWindow();
    Flush();
    EXPECT_EQ(m_worker.m_WindowFeed.Taken(), 1);
}

}  // namespace

TEST_F(WindowTest, TheCamerasPixelRangesReachTheControlWhenTheScanKnowsThem)
{
    MakeLine({600, 400}, true, 50);
    Open();
    CCAW_Show_LPF* window = m_worker.LightProfileWindow();
    // Before the scan has its ranges none are handed on.
    m_worker.FeedLightProfileWindow();
    Flush();
    EXPECT_FALSE(window->Control().CameraRanges().IsSet());
    m_scan.m_iFirstPixel[0] = 12;
    m_scan.m_iLastPixel[0] = 590;
    // Ranges count along the whole line, not from each camera's own start: the second camera
    // begins at 600, so its range is 604 to 980.
    m_scan.m_iFirstPixel[1] = 604;
    m_scan.m_iLastPixel[1] = 980;
    m_scan.m_iFirstPixel[2] = 50;  // a camera without a last pixel: not handed on
    m_worker.FeedLightProfileWindow();
    Flush();
    const auto& ranges = window->Control().CameraRanges();
    ASSERT_TRUE(ranges.IsSet());
    EXPECT_EQ(ranges.Get(0, 0), 12);
    EXPECT_EQ(ranges.Get(0, 1), 590);
    EXPECT_EQ(ranges.Get(1, 0), 604);
    EXPECT_EQ(ranges.Get(1, 1), 980);
    // -1 marks a camera without a range. The first pixel 50 is dropped along with the missing last
    // one, so the control never gets half a range.
    EXPECT_EQ(ranges.Get(2, 0), -1);
    EXPECT_EQ(ranges.Get(2, 1), -1);
}
