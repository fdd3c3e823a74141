// The drawing host and the plug-in's drawing items, offscreen: the text
// view's capacity rules, the slider's geometry and its drag rules, what the
// control passes to its item and when it draws, and both items' pictures
// against approved images.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include "checkbench/drawing/DrawControle.h"

namespace drawtest {
namespace {

using namespace qln::checkbench;

// Builds the application at the first call and never deletes it, so that it outlives the controls
// of all tests. The platform has to be in the environment before the constructor reads it; a value
// already set there is kept.
QApplication& App()
{
    // `QApplication` keeps references to `argc` and `argv`, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "checkbench_drawing_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Compares pixel by pixel. The assertions leave only this helper when they fail, not the calling
// test, which is why it is called last.
void ExpectApproved(const CDrawControle& control, const std::string& name)
{
    ASSERT_NE(control.Picture(), nullptr);
    // Both pictures are brought to one format, so a difference in the stored format alone does not
    // fail the comparison.
    const QImage shown = control.Picture()->convertToFormat(QImage::Format_RGB32);
    const QString path = QString::fromStdString(std::string(DRAWING_APPROVED_DIR) + "/" + name + ".png");
    // With the variable set to 1 the current picture replaces the approved one first, and the
    // comparison below then reads back what was just saved.
    if (const char* approve = std::getenv("QLN_APPROVE_IMAGES"); approve && std::string(approve) == "1")
        ASSERT_TRUE(shown.save(path));
    QImage approved(path);
    ASSERT_FALSE(approved.isNull()) << path.toStdString();
    EXPECT_EQ(shown, approved.convertToFormat(QImage::Format_RGB32)) << name;
}

// An item that records the slots the control calls.
class Recorder : public CDrawTaskBase {
public:
    void Reset() override { calls.push_back("reset"); }
    void Draw(CDrawSurface& surface) override
    {
        calls.push_back("draw");
        // Keeps the font height found on entry, which shows what the control prepared before it
        // called the item.
        fontHeight = surface.fontHeight;
    }
    void OnLButtonDblClk(uint32_t f, int x, int y) override { Note("dbl", f, x, y); }
    void OnLButtonDown(uint32_t f, int x, int y) override { Note("ldown", f, x, y); }
    void OnLButtonUp(uint32_t f, int x, int y) override { Note("lup", f, x, y); }
    void OnMouseMove(uint32_t f, int x, int y) override { Note("move", f, x, y); }
    void OnRButtonDown(uint32_t f, int x, int y) override { Note("rdown", f, x, y); }
    void OnRButtonUp(uint32_t f, int x, int y) override { Note("rup", f, x, y); }
    // The changed flag follows `changeOnScroll`, so a test decides whether the control has to
    // redraw after the scroll.
    void OnHScroll(int code) override { calls.push_back("h" + std::to_string(code)); m_bChanged = changeOnScroll; }
    void OnVScroll(int code) override { calls.push_back("v" + std::to_string(code)); m_bChanged = changeOnScroll; }

    void Note(const char* what, uint32_t f, int x, int y)
    {
        calls.push_back(std::string(what) + " " + std::to_string(f) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    int Draws() const { return static_cast<int>(std::count(calls.begin(), calls.end(), "draw")); }

    std::vector<std::string> calls;
    int fontHeight = 0;
    bool changeOnScroll = false;
};

// The application comes before the fixture's control.
struct WithApp {
    WithApp() { (void)App(); }
};

// The order of the bases matters: `WithApp` is constructed before the member `m_control`, and a
// `QWidget` cannot be created without an application.
class DrawControl : public WithApp, public ::testing::Test {
protected:
    // One pixel more than wanted each way, since `InitControl` takes one off: the surface becomes
    // 300 by 100.
    void SetUp() override { m_control.resize(301, 101); }
    CDrawControle m_control;
};

TEST_F(DrawControl, InitialisingTakesTheSizeLessOneResetsAndDrawsWithTheDefaultFont)
{
    Recorder item;
    // Refused, because the control is not initialised yet.
    EXPECT_FALSE(m_control.Redraw());
    m_control.SetDrawItem(&item);
    // Setting an item before `InitControl` neither resets nor draws it; both happen in
    // `InitControl`, in the order checked below.
    EXPECT_TRUE(item.calls.empty());
    m_control.InitControl();
    EXPECT_EQ(m_control.Surface().width, 300);
    EXPECT_EQ(m_control.Surface().height, 100);
    EXPECT_EQ(item.m_iViewWidth, 300);
    EXPECT_EQ(item.m_iViewHeight, 100);
    EXPECT_EQ(item.calls, (std::vector<std::string>{"reset", "draw"}));
    EXPECT_EQ(item.fontHeight, 20);
    EXPECT_EQ(m_control.Surface().fontFace, "Courier New");
    // A second InitControl does nothing.
    m_control.InitControl();
    EXPECT_EQ(item.Draws(), 1);
    ASSERT_NE(m_control.Picture(), nullptr);
    EXPECT_EQ(m_control.Picture()->size(), QSize(300, 100));
    // The recorder paints nothing, so the white that `Redraw` fills in first is still there.
    EXPECT_EQ(m_control.Picture()->pixel(150, 50), qRgb(255, 255, 255));
}

TEST_F(DrawControl, ANullItemLeavesTheOldPictureUntilTheNextRedraw)
{
    CDrawSimpleTextView view;
    m_control.SetDrawItem(&view);
    m_control.InitControl();
    // A copy by value, so that later drawing on the surface cannot change it.
    const QImage before = *m_control.Picture();
    EXPECT_EQ(before.pixel(150, 50), qRgb(0xF0, 0xF0, 0xF0));
    m_control.SetDrawItem(nullptr);
    EXPECT_EQ(*m_control.Picture(), before);
    // Without an item only the white fill is left, and the redraw still counts as done.
    EXPECT_TRUE(m_control.Redraw());
    EXPECT_EQ(m_control.Picture()->pixel(150, 50), qRgb(255, 255, 255));
}

TEST_F(DrawControl, ScrollMessagesReachTheItemOnlyFromItsOwnBars)
{
    Recorder item;
    QScrollBar h(Qt::Horizontal);
    QScrollBar v(Qt::Vertical);
    QScrollBar other(Qt::Horizontal);
    item.m_pHScrollBar = &h;
    item.m_pVScrollBar = &v;
    m_control.SetDrawItem(&item);
    m_control.InitControl();
    // Drops the "reset" and "draw" of the initialisation, so that only the scroll calls are
    // compared.
    item.calls.clear();
    m_control.OnHScrollItem(&other, 1);
    // The bar belongs to the item but is the horizontal one, so the vertical slot must refuse it.
    m_control.OnVScrollItem(&h, 1);
    m_control.OnHScrollItem(nullptr, 1);
    EXPECT_TRUE(item.calls.empty());
    m_control.OnHScrollItem(&h, 2);
    m_control.OnVScrollItem(&v, 3);
    // The exact list also proves that no "draw" came in between: the item did not report a change.
    EXPECT_EQ(item.calls, (std::vector<std::string>{"h2", "v3"}));
    // A scroll that changed the item redraws it.
    item.changeOnScroll = true;
    m_control.OnVScrollItem(&v, 0);
    EXPECT_EQ(item.calls.back(), "draw");
}

TEST_F(DrawControl, MouseMessagesReachTheSlotsWithTheProcessWideButtonFlags)
{
    Recorder item;
    m_control.SetDrawItem(&item);
    m_control.InitControl();
    item.calls.clear();
    // Each expected entry holds the slot, the button flags after the event, and the point. A press
    // shows its own bit (1 or 2); a release shows 0, as no other button is held.
    QTest::mousePress(&m_control, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    QTest::mouseRelease(&m_control, Qt::LeftButton, Qt::NoModifier, QPoint(11, 21));
    QTest::mousePress(&m_control, Qt::RightButton, Qt::NoModifier, QPoint(30, 40));
    EXPECT_EQ(DrawControlMouseFlags(), kMouseRightDown);
    QTest::mouseRelease(&m_control, Qt::RightButton, Qt::NoModifier, QPoint(30, 40));
    QTest::mouseDClick(&m_control, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
    const std::vector<std::string> want = {"ldown 1 10,20", "lup 0 11,21", "rdown 2 30,40", "rup 0 30,40"};
    // The simulated double click adds press and release calls of its own, so just the first four
    // entries are compared exactly.
    ASSERT_GE(item.calls.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(item.calls.begin(), item.calls.begin() + 4), want);
    // Looks for the slot and the point only and leaves the flags open.
    EXPECT_TRUE(std::any_of(item.calls.begin(), item.calls.end(),
                            [](const std::string& c) { return c.rfind("dbl ", 0) == 0 && c.find(" 5,6") != std::string::npos; }));
    // The flags belong to the process, not to the fixture, so a button left down here would show
    // up in later tests.
    QTest::mouseRelease(&m_control, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
    // The recorder's mouse slots never set the changed flag, so mouse input alone must not cause a
    // redraw.
    EXPECT_EQ(item.Draws(), 0);
    EXPECT_EQ(DrawControlMouseFlags(), 0u);
}

TEST(DrawScalable, LeftUpZoomsInAndRightUpZoomsOut)
{
    // Works on the item directly, without a control. The zoom goes from 1 to 2 with the left
    // release, then back to 1 and on to 0.5 with two right ones; pressing and moving leave it
    // there.
    qln::worker::CDrawScalable item;
    item.m_iViewWidth = 100;
    item.m_iViewHeight = 100;
    item.m_dZoom = 1.0;
    item.OnLButtonUp(0, 50, 50);
    EXPECT_DOUBLE_EQ(item.m_dZoom, 2.0);
    item.OnRButtonUp(0, 50, 50);
    item.OnRButtonUp(0, 50, 50);
    EXPECT_DOUBLE_EQ(item.m_dZoom, 0.5);
    item.OnLButtonDown(0, 50, 50);
    item.OnMouseMove(0, 50, 50);
    EXPECT_DOUBLE_EQ(item.m_dZoom, 0.5);
}

// ---- the text view ----------------------------------------------------------

TEST(SimpleTextView, NinetyNineLinesAreHeldAndThenNothingChanges)
{
    CDrawSimpleTextView view;
    int redraws = 0;
    // Counts the redraw requests through the hook, as no control is attached that would serve
    // them.
    view.m_changeHook = [&](const std::string& what, const std::string&) { redraws += what == "ReDraw"; };
    for (int i = 0; i < 120; ++i) view.AddLine("line " + std::to_string(i), 0);
    EXPECT_EQ(view.LineCount(), 99);
    EXPECT_EQ(view.Line(98), "line 98");
    view.ReplaceLastLine("replaced", 0xFF);
    EXPECT_EQ(view.Line(98), "line 98");
    // 120 added lines and one replacement: requests are made even when the text was dropped.
    EXPECT_EQ(redraws, 121);
    view.Clear();
    EXPECT_EQ(view.LineCount(), 0);
}

TEST(SimpleTextView, ReplacingWithoutALineMakesTheFirst)
{
    // `want0` shows that earlier lines stay: with "a" and "b" only "b" is replaced, while with one
    // line or none the first line is also the last.
    struct Case {
        std::vector<std::string> before;
        std::string want0, wantLast;
        int count;
    };
    const Case cases[] = {
        {{}, "new", "new", 1},
        {{"a"}, "new", "new", 1},
        {{"a", "b"}, "a", "new", 2},
    };
    for (const Case& c : cases) {
        CDrawSimpleTextView view;
        for (const std::string& s : c.before) view.AddLine(s, 0);
        view.ReplaceLastLine("new", 0x00FFFF);
        EXPECT_EQ(view.LineCount(), c.count);
        EXPECT_EQ(view.Line(0), c.want0);
        EXPECT_EQ(view.Line(c.count - 1), c.wantLast);
        EXPECT_EQ(view.Colour(c.count - 1), 0x00FFFFu);
        // Still set, since only a control's `Redraw` clears it.
        EXPECT_TRUE(view.m_bChanged);
    }
}

TEST_F(DrawControl, TheTextViewAgainstItsApprovedPicture)
{
    // Comes before `InitControl`, which takes the size only once; the surface is 460 by 120.
    m_control.resize(461, 121);
    CDrawSimpleTextView view;
    m_control.SetDrawItem(&view);
    m_control.InitControl();
    view.AddLine("Connect USB3", 0);
    view.AddLine("Error: USB3 connection not achieved.", 0x0000FF);
    view.AddLine("Info: USB2 handle changed.", 0x00FFFF);
    // Takes the place of the "Info" line above it, so neither that text nor its yellow may appear
    // in the picture.
    view.ReplaceLastLine("3/10 Read 4194304 BYTES without errors", 0);
    view.AddLine("below the view", 0);
    view.AddLine("further below", 0);
    view.AddLine("out of sight", 0);
    // The added lines only set the changed flag; without this call the picture would still show
    // the empty list.
    ASSERT_TRUE(m_control.Redraw());
    ExpectApproved(m_control, "text_view");
}

// ---- the slider -------------------------------------------------------------

class Slider : public DrawControl {
protected:
    // `InitControl` draws the slider once, so each test starts with valid knob limits and scale on
    // a surface 400 by 40.
    void SetUp() override
    {
        DrawControl::SetUp();
        m_control.resize(401, 41);
        m_control.SetDrawItem(&m_slider);
        m_control.InitControl();
    }
    int W() { return m_control.Surface().width; }
    CDrawHorizontalSlider m_slider;
};

TEST_F(Slider, DrawingSetsTheKnobRangeAndThePixelsPerUnit)
{
    EXPECT_EQ(m_slider.m_iKnobLeft, 25);
    EXPECT_EQ(m_slider.m_iKnobRight, W() - 60);
    // For a width of 400 this is 316 / 255, about 1.239: the span counts both end pixels, 25 and
    // 340.
    EXPECT_DOUBLE_EQ(m_slider.m_dPixelsPerUnit, (W() - 60 - 25 + 1) / 255.0);
    EXPECT_EQ(m_slider.m_strTitle, "Horizontal Slider");
    EXPECT_EQ(m_slider.ValueText(), "180.0");
    // The knob's middle stroke at 25 + p x value, in the knob's colour.
    const int x = 25 + static_cast<int>(m_slider.m_dPixelsPerUnit * 180.0);
    // Half the default font height of 20. The groove lines run one row above and one below, so
    // this row shows only the knob or the button face.
    const int m = 20 / 2;
    EXPECT_EQ(m_control.Picture()->pixel(x, m), qRgb(100, 100, 255));
    // The knob's last stroke is at x + 4, so this pixel is the first one beside it.
    EXPECT_EQ(m_control.Picture()->pixel(x + 5, m), qRgb(0xF0, 0xF0, 0xF0));
}

TEST_F(Slider, ClicksInTheKnobRangeSetTheValueAndOthersOnlyStartTheDrag)
{
    const double p = m_slider.m_dPixelsPerUnit;
    struct Case {
        int x;
        double value;  // -1: unchanged
    };
    // Both ends of the range, a point inside it, and the pixels just outside, 24 and 341. The
    // right end, x = 340, gives 315 / 1.239, about 254.2, and 125 gives about 80.7.
    const Case cases[] = {
        {25, 0.0}, {W() - 60, (W() - 60 - 25) / p}, {125, 100 / p}, {24, -1}, {W() - 59, -1}, {0, -1},
    };
    for (const Case& c : cases) {
        // All cases share one slider, so the value and both flags are set back before each click.
        m_slider.m_dValue = 180.0;
        m_slider.m_bDragging = false;
        m_slider.m_bChanged = false;
        std::string argument;
        m_slider.m_changeHook = [&](const std::string&, const std::string& a) { argument = a; };
        m_slider.OnLButtonDown(1, c.x, 5);
        EXPECT_TRUE(m_slider.m_bDragging) << c.x;
        if (c.value < 0) {
            EXPECT_DOUBLE_EQ(m_slider.m_dValue, 180.0) << c.x;
            EXPECT_FALSE(m_slider.m_bChanged) << c.x;
        } else {
            EXPECT_NEAR(m_slider.m_dValue, c.value, 1e-9) << c.x;
            EXPECT_TRUE(m_slider.m_bChanged) << c.x;
            // The hook receives flags, offset from the left end, x and y: "1 100 125 5" for the
            // click at 125.
            EXPECT_EQ(argument, "1 " + std::to_string(c.x - 25) + " " + std::to_string(c.x) + " 5") << c.x;
        }
    }
}

TEST_F(Slider, ADragFromOutsideTheRangeMovesTheKnobOnceInsideAndEndsAtTheButtonUp)
{
    const double p = m_slider.m_dPixelsPerUnit;
    // Left of the range, so the value stays, but the drag has begun.
    m_slider.OnLButtonDown(1, 5, 5);
    m_slider.OnMouseMove(1, 60, 5);
    // The offset is 60 - 25 = 35 pixels, about 28.2 in value.
    EXPECT_NEAR(m_slider.m_dValue, 35 / p, 1e-9);
    // The release itself still moves the knob, to 45 pixels or about 36.3.
    m_slider.OnLButtonUp(0, 70, 5);
    EXPECT_NEAR(m_slider.m_dValue, 45 / p, 1e-9);
    EXPECT_FALSE(m_slider.m_bDragging);
    // Inside the range, yet ignored, because the drag is over.
    m_slider.OnMouseMove(0, 100, 5);
    EXPECT_NEAR(m_slider.m_dValue, 45 / p, 1e-9);
}

TEST_F(Slider, TheControlRedrawsAfterAClickThatMovedTheKnob)
{
    // Goes through the control's event handlers, unlike the direct slot calls above, so the redraw
    // is tested too. The left end of the range is the value 0.
    QTest::mousePress(&m_control, Qt::LeftButton, Qt::NoModifier, QPoint(25, 5));
    QTest::mouseRelease(&m_control, Qt::LeftButton, Qt::NoModifier, QPoint(25, 5));
    EXPECT_DOUBLE_EQ(m_slider.m_dValue, 0.0);
    EXPECT_EQ(m_control.Picture()->pixel(25, 10), qRgb(100, 100, 255));
    // Cleared by `Redraw`, which shows that the request was served and is not left pending.
    EXPECT_FALSE(m_slider.m_bChanged);
}

TEST(SliderFormat, OnlyOneConversionOfADoubleIsTaken)
{
    struct Case {
        const char* format;
        bool taken;
    };
    // The long digit text has 40 characters, one over the limit, and is refused for its length
    // alone. "no value" has no conversion and is taken.
    const Case cases[] = {{"%.1f", true}, {"%6.2f V", true}, {"%g%%", true}, {"no value", true},
                          {"%s", false},  {"%n", false},     {"%f %f", false}, {"%d", false},
                          {"%*f", false}, {"1234567890123456789012345678901234567890", false}};
    for (const Case& c : cases) {
        // A new slider for each case, so that a refused form must leave the default "%.1f" in
        // place.
        CDrawHorizontalSlider s;
        EXPECT_EQ(s.SetFormat(c.format), c.taken) << c.format;
        EXPECT_EQ(s.m_strFormat, c.taken ? c.format : "%.1f") << c.format;
    }
    CDrawHorizontalSlider s;
    ASSERT_TRUE(s.SetFormat("%6.2f V"));
    // "180.00" fills the width of 6 exactly, so no padding appears.
    EXPECT_EQ(s.ValueText(), "180.00 V");
}

TEST_F(Slider, TheSliderAgainstItsApprovedPicture)
{
    // Written straight to the member, which asks for no redraw; the next line has to draw the new
    // position before the pictures are compared.
    m_slider.m_dValue = 100.0;
    ASSERT_TRUE(m_control.Redraw());
    ExpectApproved(m_control, "slider");
}

}  // namespace
}  // namespace drawtest
