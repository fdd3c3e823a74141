// The base control on the offscreen platform: its sizes, cached image, event
// hooks, pens, printing and bitmap file.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "controls/BasicTestControl.h"
#include "operator/OperatorPrompt.h"
#include "qln_test_root.h"

using namespace qln::controls;
using controlstest::App;

namespace {

// Records which hooks ran, with the button mask and point they got.
class HookControl : public CBasicTestControl {
public:
    using CBasicTestControl::CBasicTestControl;
    struct Call {
        std::string hook;
        unsigned buttons;
        QPoint point;
    };
    std::vector<Call> calls;
    std::vector<int> printedCopies;
    // The mouse hooks record their call and do not pass it on to the base class, so a test sees
    // the dispatching alone.
    void OnLButtonDown(unsigned b, QPoint p) override { calls.push_back({"LDown", b, p}); }
    void OnLButtonUp(unsigned b, QPoint p) override { calls.push_back({"LUp", b, p}); }
    void OnRButtonDown(unsigned b, QPoint p) override { calls.push_back({"RDown", b, p}); }
    void OnRButtonUp(unsigned b, QPoint p) override { calls.push_back({"RUp", b, p}); }
    void OnRButtonDblClk(unsigned b, QPoint p) override { calls.push_back({"RDbl", b, p}); }
    void OnMouseMove(unsigned b, QPoint p) override { calls.push_back({"Move", b, p}); }
    void PrintContent(QPainter* dc, int copy) override
    {
        // Unlike the mouse hooks, this one calls the base as well, so the page still gets its
        // content.
        printedCopies.push_back(copy);
        CBasicTestControl::PrintContent(dc, copy);
    }
    // Lists the hook names in the order they ran. Moves are left out by default, so that extra
    // move events around a click do not disturb the expected order.
    std::vector<std::string> Hooks(const std::string& skip = "Move") const
    {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.hook != skip)
                out.push_back(c.hook);
        return out;
    }
};

// Draws one horizontal line at row 5 with a colour pen of the given index.
class PenControl : public CBasicTestControl {
public:
    // Has to be set before InitControl, which draws the cached image; a later change shows up only
    // after another redraw.
    int index = 0;
    bool DrawTest(QPainter* dc, int width, int /*height*/) override
    {
        SelectColorPen(dc, PS_SOLID, index, 1);
        GdiLine(*dc, 2, 5, width - 2, 5);
        return true;
    }
};

// Stands in for the window around a control and keeps the moves that arrive there.
struct TopLevel : QWidget {
    std::vector<QPoint> moves;
    void mouseMoveEvent(QMouseEvent* event) override { moves.push_back(event->position().toPoint()); }
};

// Masks out the alpha byte, so colours compare as plain 0xRRGGBB. The control must already have a
// cached image, as the pointer is not checked.
QRgb Pixel(const CBasicTestControl& c, int x, int y)
{
    return c.CachedImage()->pixel(x, y) & 0xFFFFFFU;
}

}  // namespace

// The 200 x 100 window gives a 199 x 99 picture, and a second InitControl must leave size, plot
// rectangle and image alone.
TEST(BasicTestControl, InitialisationTakesTheClientSizeLessOneOnlyOnce)
{
    App();
    CBasicTestControl control;
    control.resize(200, 100);
    control.InitControl();
    EXPECT_EQ(control.GetWidth(), 199);
    EXPECT_EQ(control.GetHeight(), 99);
    // The margins are a tenth of the size, cut to whole pixels: 19 and 9. The right and bottom
    // edges follow as 199 - 19 = 180 and 99 - 9 = 90.
    EXPECT_EQ(control.m_rcPlot, (GdiRect{19, 9, 180, 90}));
    ASSERT_NE(control.CachedImage(), nullptr);
    EXPECT_EQ(control.CachedImage()->size(), QSize(199, 99));
    // White inside a black frame on the image's edges.
    EXPECT_EQ(Pixel(control, 0, 0), 0x000000U);
    EXPECT_EQ(Pixel(control, 198, 98), 0x000000U);
    EXPECT_EQ(Pixel(control, 100, 0), 0x000000U);
    EXPECT_EQ(Pixel(control, 100, 50), 0xFFFFFFU);

    const QImage* image = control.CachedImage();
    // A rectangle that no calculation would give shows whether the second call writes to it again.
    control.m_rcPlot = {1, 2, 3, 4};
    control.InitControl();
    EXPECT_EQ(control.GetWidth(), 199);
    EXPECT_EQ(control.m_rcPlot, (GdiRect{1, 2, 3, 4}));
    EXPECT_EQ(control.CachedImage(), image);
    // Showing the control at the size it had reports no resize.
    control.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(control.GetWidth(), 199);
}

// The target is filled with an unusual colour, so a single pixel touched by the drawing would be
// noticed.
TEST(BasicTestControl, DrawingBeforeInitialisationDrawsNothing)
{
    App();
    CBasicTestControl control;
    control.resize(50, 40);
    QImage target(50, 40, QImage::Format_RGB32);
    target.fill(QColor(1, 2, 3));
    QPainter painter(&target);
    EXPECT_FALSE(control.DrawControl(&painter, 50, 40));
    // The painter has to finish before the pixels of its image are read.
    painter.end();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(target.pixel(x, y) & 0xFFFFFFU, 0x010203U);
    EXPECT_EQ(control.CachedImage(), nullptr);
    EXPECT_FALSE(control.Redraw());
}

// InitControl takes the window size less one, whereas a resize takes the full size, so 300 x 150
// gives a picture of just that size.
TEST(BasicTestControl, ResizeRebuildsTheImageAtTheFullNewSize)
{
    App();
    CBasicTestControl control;
    control.resize(120, 80);
    control.InitControl();
    const QImage* before = control.CachedImage();
    // This is the size the control already has, 120 - 1 by 80 - 1, so the image must be kept
    // rather than built again.
    control.OnSize(0, 119, 79);
    EXPECT_EQ(control.CachedImage(), before);

    control.resize(300, 150);
    // Qt holds back the resize event of a hidden widget until it is shown, so the new size arrives
    // here.
    control.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(control.GetWidth(), 300);
    EXPECT_EQ(control.GetHeight(), 150);
    ASSERT_NE(control.CachedImage(), nullptr);
    EXPECT_EQ(control.CachedImage()->size(), QSize(300, 150));
    EXPECT_EQ(Pixel(control, 299, 149), 0x000000U);
    // One pixel in from the corner is white again, which shows that the frame is one pixel thick.
    EXPECT_EQ(Pixel(control, 298, 148), 0xFFFFFFU);
}

// The scripted prompt keeps the messages for the test to read, with no operator needed to answer
// them. It is declared before the scope object that uses it and so outlives it.
TEST(BasicTestControl, RefusedMemoryImagesAreReportedThroughTheOperator)
{
    App();
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    CBasicTestControl control;
    control.resize(30, 20);
    EXPECT_FALSE(control.CreateMemoryDC(nullptr));
    ASSERT_EQ(prompt.Asked().size(), 1U);
    EXPECT_EQ(prompt.Asked()[0].text, "ptrDC == NULL");

    // A control of no size gets no image and draws nothing.
    CBasicTestControl empty;
    empty.resize(0, 0);
    empty.InitControl();
    EXPECT_EQ(empty.CachedImage(), nullptr);
    // The widget passed is valid this time; the call is refused because of the size.
    EXPECT_FALSE(empty.CreateMemoryDC(&empty));
}

// A fast second right press reaches neither OnRButtonDown nor OnRButtonDblClk, but its release
// still arrives. That leaves one press and two releases.
TEST(BasicTestControl, FastRightDoubleClickGivesNoHookForTheSecondPress)
{
    App();
    HookControl control;
    control.resize(100, 60);
    control.show();
    QCoreApplication::processEvents();
    // A click, then the second press as the window system reports a fast
    // one (the double click), then its release.
    QTest::mouseClick(&control, Qt::RightButton, {}, QPoint(10, 12));
    QTest::mouseDClick(&control, Qt::RightButton, {}, QPoint(10, 12));
    QTest::mouseRelease(&control, Qt::RightButton, {}, QPoint(10, 12));
    QCoreApplication::processEvents();
    const std::vector<std::string> hooks = control.Hooks();
    const std::vector<std::string> expected{"RDown", "RUp", "RUp"};
    EXPECT_EQ(hooks, expected);
    ASSERT_FALSE(control.calls.empty());
    // The mask follows the Windows mouse flags, where 2 is the right button.
    EXPECT_EQ(control.calls[0].buttons, 2U);
    EXPECT_EQ(control.calls[0].point, QPoint(10, 12));
    // The state is static and shared by all controls, so a button left set would carry over into
    // later tests.
    EXPECT_EQ(CBasicTestControl::s_uButtonState, 0U);
}

// The left button differs from the right one: the second press of a double click runs
// OnLButtonDown again, giving two complete pairs of press and release.
TEST(BasicTestControl, LeftDoubleClickPressesAgainThroughItsHook)
{
    App();
    HookControl control;
    control.resize(100, 60);
    control.show();
    QCoreApplication::processEvents();
    // A click, then the second press as the window system reports a fast
    // one (the double click), then its release.
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(3, 4));
    QTest::mouseDClick(&control, Qt::LeftButton, {}, QPoint(3, 4));
    QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(3, 4));
    QCoreApplication::processEvents();
    const std::vector<std::string> expected{"LDown", "LUp", "LDown", "LUp"};
    EXPECT_EQ(control.Hooks(), expected);
    // The double click leaves the mask as the first release set it.
    EXPECT_EQ(control.calls.size() >= 3 ? control.calls[2].buttons : 99U, 0U);
}

// The top level window gets the move with the control's own coordinates, not translated into its
// own, so (5, 7) must not turn into (45, 37).
TEST(BasicTestControl, MouseMovesAlsoReachTheTopLevelWindowInControlCoordinates)
{
    App();
    TopLevel top;
    top.resize(400, 300);
    // The parent deletes the control, so the test does not.
    auto* control = new HookControl(&top);
    control->setGeometry(40, 30, 100, 60);
    top.show();
    QCoreApplication::processEvents();
    // The positions belong together: (5, 7) in the control plus its offset of (40, 30) is (45, 37)
    // in the window. Sending the event directly delivers it before the call returns.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 7), QPointF(45, 37), QPointF(45, 37), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(control, &move);
    ASSERT_EQ(control->calls.size(), 1U);
    EXPECT_EQ(control->calls[0].hook, "Move");
    EXPECT_EQ(control->calls[0].point, QPoint(5, 7));
    ASSERT_EQ(top.moves.size(), 1U);
    EXPECT_EQ(top.moves[0], QPoint(5, 7));
}

// The control spans x 30 to 130, both ends included, and positions outside give -1. Position 80
// gives 50 * 256 / 100 = 128, and 31 gives 2.56, rounded to 3.
TEST(BasicTestControl, PositionToValueScalesTheWidthTo256)
{
    App();
    CBasicTestControl control;
    control.SetWindowRect({30, 5, 130, 55});
    struct Case {
        int x;
        int value;
    };
    for (const Case c : {Case{30, 0}, Case{130, 256}, Case{29, -1}, Case{131, -1}, Case{80, 128}, Case{31, 3}}) {
        EXPECT_EQ(control.PositionToValue(c.x), c.value) << c.x;
    }
    // A range without width has no scale, so it gives -1 instead of dividing by zero.
    EXPECT_EQ(PositionToScaleValue(0, 0), -1);
}

// Indexes 0 to 6 have set colours and 254 is white, while 7 and 255 show the black that other
// values fall back to in these samples.
TEST(BasicTestControl, ColourPensByIndex)
{
    App();
    struct Case {
        int index;
        QRgb rgb;
    };
    for (const Case c : {Case{0, 0xFF0000}, Case{1, 0x00FF00}, Case{2, 0x0000FF}, Case{3, 0x000000},
                         Case{4, 0xFF00FF}, Case{5, 0x00FFFF}, Case{6, 0xFFFF00}, Case{7, 0x000000},
                         Case{254, 0xFFFFFF}, Case{255, 0x000000}}) {
        PenControl control;
        control.index = c.index;
        control.resize(41, 21);
        // A grey background shows the white pen too.
        control.InitControl();
        EXPECT_EQ(Pixel(control, 10, 5), c.rgb) << c.index;
        // The line stops one pixel before its end.
        EXPECT_EQ(Pixel(control, 38, 5), 0xFFFFFFU) << c.index;
    }
    // A COLORREF holds red in its lowest byte, so 0x336699 means red 0x99, green 0x66 and blue
    // 0x33, the reverse of a QRgb.
    EXPECT_EQ(ColorFromRef(0x00336699), QColor(0x99, 0x66, 0x33));
}

// Covers two limits: the 21st line is dropped, and printing goes on until an empty line, whatever
// the current count is.
TEST(BasicTestControl, PrintLinesStopAtTheCapacityAndAtTheFirstEmptyLine)
{
    App();
    plat::testing::TempRoot root;
    controlstest::PdfPrintDialog dialog(root.sub("page.pdf"));
    controlstest::Recording recording(&dialog);
    CBasicTestControl control;
    control.resize(200, 100);
    control.InitControl();
    for (int i = 1; i <= 21; ++i)
        control.AddPrintLine("line " + std::to_string(i));
    EXPECT_EQ(control.m_iPrintLineCount, 20);
    EXPECT_TRUE(control.m_strPrintLines[20].empty());
    control.ClearPrintLines();
    control.AddPrintLine("new 1");
    control.AddPrintLine("new 2");
    control.Print();

    // The recording notes for each text whether it went to the printer, and the texts drawn
    // elsewhere are left out here.
    std::vector<std::string> printed;
    for (const auto& t : recording.texts.texts)
        if (t.onPrinter)
            printed.push_back(t.text);
    ASSERT_EQ(printed.size(), 20U);
    EXPECT_EQ(printed[0], "new 1");
    EXPECT_EQ(printed[1], "new 2");
    EXPECT_EQ(printed[2], "line 3");
    EXPECT_EQ(printed[19], "line 20");
    // One font height apart below the top margin.
    const auto& first = recording.texts.texts.front();
    const auto& second = recording.texts.texts[1];
    EXPECT_EQ(second.y - first.y, first.fontHeight);
    EXPECT_EQ(first.face, "Courier New");
}

// Three copies become three separate documents of one page, and each must be ended. A successful
// print asks the operator nothing and clears the printing flag.
TEST(BasicTestControl, EachCopyIsADocumentOfOnePage)
{
    App();
    plat::testing::TempRoot root;
    const std::string pdf = root.sub("copies.pdf");
    controlstest::PdfPrintDialog dialog(pdf);
    controlstest::Recording recording(&dialog);
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    HookControl control;
    control.resize(200, 100);
    control.InitControl();
    control.m_iPrintCount = 3;
    control.Print();
    ASSERT_EQ(recording.journal.documents.size(), 3U);
    for (const auto& d : recording.journal.documents) {
        EXPECT_EQ(d.name, "Printing Qln Test Document");
        EXPECT_EQ(d.pages, 1);
        EXPECT_TRUE(d.ended);
    }
    // PrintContent gets the number of copies still to come, so it counts down and the last copy is
    // 0.
    EXPECT_EQ(control.printedCopies, (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_FALSE(control.m_bPrinting);
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searching backwards from position 0 can match only at the very start, so this tests for the
    // PDF signature as a prefix.
    EXPECT_EQ(bytes.rfind("%PDF", 0), 0U);
}

// Cancelling is the user's choice and stays silent, while a document that cannot be started is
// reported to the operator.
TEST(BasicTestControl, CancelledAndFailedPrints)
{
    App();
    plat::testing::TempRoot root;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    CBasicTestControl control;
    control.resize(200, 100);
    control.InitControl();
    {
        // The false makes the dialog answer as if cancelled. The inner block ends this recording
        // before the next one is set up.
        controlstest::PdfPrintDialog cancel(root.sub("x.pdf"), false);
        controlstest::Recording recording(&cancel);
        control.Print();
        EXPECT_EQ(cancel.shown, 1);
        EXPECT_TRUE(recording.journal.documents.empty());
        EXPECT_TRUE(prompt.Asked().empty());
    }
    {
        // The folder does not exist, so the output file cannot be created and no document begins.
        controlstest::PdfPrintDialog broken(root.sub("missing/folder/x.pdf"));
        controlstest::Recording recording(&broken);
        // With two copies asked for, the single message checked below shows that printing gives up
        // after the first failure.
        control.m_iPrintCount = 2;
        control.Print();
        EXPECT_TRUE(recording.journal.documents.empty());
        ASSERT_EQ(prompt.Asked().size(), 1U);
        EXPECT_EQ(prompt.Asked()[0].text, "Unable to print section");
        EXPECT_EQ(prompt.Asked()[0].caption, "Printer section");
        EXPECT_FALSE(control.m_bPrinting);
    }
}

// Reads the saved file byte by byte against the BMP layout. The 11 x 9 window gives a 10 x 8
// picture, hence w and h below.
TEST(BasicTestControl, BitmapFileHoldsTheCachedImageBottomUp)
{
    App();
    plat::testing::TempRoot root;
    PenControl control;
    control.index = 0;
    control.resize(11, 9);
    control.InitControl();
    const std::string path = root.sub("control.bmp");
    ASSERT_TRUE(control.SaveAsBitmap(path));
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Builds a little-endian number. The casts to uint8_t keep bytes above 127 from becoming
    // negative, and the top byte is widened to unsigned before the shift so that it cannot
    // overflow an int.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                                     static_cast<uint8_t>(b[at + 2]) << 16 |
                                     static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
    };
    const int w = 10;
    const int h = 8;
    const size_t stride = 32;  // 30 bytes rounded up to a multiple of 4
    // The pixels start after a 14 byte file header and a 40 byte info header, 54 in total,
    // followed by 8 rows of 32 bytes.
    ASSERT_EQ(b.size(), 54 + h * stride);
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), 54 + h * stride);
    EXPECT_EQ(u32(10), 54U);
    EXPECT_EQ(u32(18), static_cast<uint32_t>(w));
    // A positive height in the header marks the rows as stored bottom-up.
    EXPECT_EQ(u32(22), static_cast<uint32_t>(h));
    // The size field counts the pixels without row padding, 10 * 8 * 3 = 240, although the rows
    // take 256 bytes in the file.
    EXPECT_EQ(u32(34), static_cast<uint32_t>(w * h * 3));
    EXPECT_EQ(u32(38), 2834U);
    // Row 5 of the image (the red line) is file row h - 1 - 5, as B, G, R.
    const size_t at = 54 + (h - 1 - 5) * stride + 3 * 4;
    EXPECT_EQ(static_cast<uint8_t>(b[at]), 0);
    EXPECT_EQ(static_cast<uint8_t>(b[at + 1]), 0);
    EXPECT_EQ(static_cast<uint8_t>(b[at + 2]), 255);
}

TEST(BasicTestControl, PaintingCopiesTheCachedImageWithoutDrawing)
{
    App();
    // Counts the drawings, so a paint that draws anew can be told from one that copies the image.
    struct Counting : PenControl {
        int draws = 0;
        bool DrawTest(QPainter* dc, int width, int height) override
        {
            ++draws;
            return PenControl::DrawTest(dc, width, height);
        }
    } control;
    control.index = 2;
    control.resize(41, 21);
    control.InitControl();
    control.show();
    QCoreApplication::processEvents();
    // Taken after the window is shown, so drawings made during setup do not count. The two grabs
    // must leave it unchanged, and Redraw must add exactly one.
    const int draws = control.draws;
    const QImage shot = control.grab().toImage();
    const QImage again = control.grab().toImage();
    EXPECT_EQ(control.draws, draws);
    EXPECT_EQ(shot.pixel(10, 5) & 0xFFFFFFU, 0x0000FFU);
    EXPECT_EQ(again.pixel(20, 10) & 0xFFFFFFU, 0xFFFFFFU);
    control.Redraw();
    EXPECT_EQ(control.draws, draws + 1);
}

// The window's own pixels, taken the two ways Qt renders a widget: a grab,
// and a render onto a surface that still holds other pixels, as a backing
// store does after the window was covered or the control moved.
static std::vector<QImage> Shots(QWidget& widget)
{
    // Magenta is none of the colours expected below, so a pixel the widget fails to paint stands
    // out in this image.
    QImage stale(widget.size(), QImage::Format_RGB32);
    stale.fill(QColor(0xFF, 0x00, 0xFF));
    widget.render(&stale);
    return {widget.grab().toImage(), stale};
}

// The picture can be smaller than the window or absent, and the uncovered pixels must then show
// the parent's background instead of whatever the surface held before.
TEST(BasicTestControl, TheLastColumnAndRowOfTheWindowArePainted)
{
    App();
    const QColor background(0x20, 0x40, 0x60);
    const QRgb backgroundRgb = background.rgb() & 0xFFFFFFU;
    struct Case {
        const char* name;
        bool initialise;
        QSize resizeTo;  // empty: none after initialisation
        QRgb edge;       // the window's last column and row
        QRgb inside;     // the column and row just inside them
    };
    const Case cases[] = {
        // The picture is one pixel smaller than the window: the frame lies
        // inside, the last column and row show the background.
        {"initialised", true, QSize(), backgroundRgb, 0x000000U},
        // A resize makes the picture as large as the window.
        {"resized", true, QSize(61, 31), 0x000000U, 0xFFFFFFU},
        // Before initialisation there is no picture at all.
        {"not initialised", false, QSize(), backgroundRgb, backgroundRgb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        QPalette palette = owner.palette();
        palette.setColor(QPalette::Window, background);
        owner.setPalette(palette);
        owner.resize(100, 60);
        PenControl control;
        // The control is declared after its owner and so is destroyed first. It leaves the owner's
        // child list then, and the owner does not try to delete an object on the stack.
        control.setParent(&owner);
        control.index = 2;
        control.setGeometry(5, 5, 41, 21);
        if (c.initialise)
            control.InitControl();
        owner.show();
        QCoreApplication::processEvents();
        // A default QSize is -1 x -1 and counts as empty, so the cases without a resize skip this
        // step.
        if (!c.resizeTo.isEmpty()) {
            control.resize(c.resizeTo);
            QCoreApplication::processEvents();
        }
        const int w = control.width();
        const int h = control.height();
        for (const QImage& shot : Shots(control)) {
            ASSERT_EQ(shot.size(), QSize(w, h));
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(shot.pixel(w - 1, y) & 0xFFFFFFU, c.edge) << "column " << w - 1 << " row " << y;
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(shot.pixel(x, h - 1) & 0xFFFFFFU, c.edge) << "row " << h - 1 << " column " << x;
            // One step inside the edge separates the cases. At 41 x 21 this is the last column of
            // the 40 x 20 picture, its black frame; after the resize the frame lies on the edge
            // and this pixel is white.
            EXPECT_EQ(shot.pixel(w - 2, h / 2) & 0xFFFFFFU, c.inside);
            EXPECT_EQ(shot.pixel(w / 2, h - 2) & 0xFFFFFFU, c.inside);
            // The picture itself is copied as it was drawn.
            if (c.initialise) {
                EXPECT_EQ(shot.pixel(10, 5) & 0xFFFFFFU, 0x0000FFU);
            }
        }
    }
}

TEST(BasicTestControl, TimersReachTheTimerHookWithTheirId)
{
    App();
    struct Timed : CBasicTestControl {
        std::vector<int> ids;
        void OnTimer(int id) override { ids.push_back(id); }
    } control;
    const int id = control.startTimer(1);
    // Waits until the first tick arrives, for about a second at most, so a lost timer fails the
    // test instead of hanging it.
    for (int i = 0; i < 200 && control.ids.empty(); ++i) {
        QTest::qWait(5);
        PumpMessages();
    }
    // Stopped before the assertions, because a failing ASSERT leaves the test at once.
    control.killTimer(id);
    ASSERT_FALSE(control.ids.empty());
    EXPECT_EQ(control.ids.front(), id);
}

TEST(BasicTestControl, PrintedPictureKeepsItsAspectAndFitsBelowTheLines)
{
    struct Case {
        int pictureWidth;
        int pictureHeight;
        int left;
        int top;
        int width;
        int height;
    };
    // A 600 x 800 page, two lines of 11 pixels: margins 60 and 40.
    for (const Case c : {Case{200, 100, 60, 62, 480, 240}, Case{100, 400, 60, 62, 174, 698},
                         Case{480, 698, 60, 62, 480, 698}}) {
        // The lines end at 40 + 2 * 11 = 62, which leaves 480 x 698 for the picture. At 200 x 100
        // the width limits it, factor 2.4, giving 480 x 240. At 100 x 400 the height does, factor
        // 1.745, and the width of 174.5 is cut to 174. The third picture fits exactly and keeps
        // its size.
        const PrintPictureRect r = LayoutPrintPicture(600, 800, 2, 11, c.pictureWidth, c.pictureHeight);
        EXPECT_EQ(r.left, c.left) << c.pictureWidth;
        EXPECT_EQ(r.top, c.top) << c.pictureWidth;
        EXPECT_EQ(r.width, c.width) << c.pictureWidth;
        EXPECT_EQ(r.height, c.height) << c.pictureWidth;
    }
}
