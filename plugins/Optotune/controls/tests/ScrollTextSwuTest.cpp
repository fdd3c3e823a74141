// The scroll text control (lines, scrolling, the scroll bar, printing) and
// the scan width control's pages and printed picture, offscreen.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "TestControlSupport.h"
#include "calport/CGainOffset.h"
#include "operator/OperatorPrompt.h"
#include "optotune/controls/ScrollTextControl.h"
#include "optotune/controls/SwuControl.h"
#include "optotune/controls/TestControlMath.h"

namespace {

using namespace optotunetest;
using qln::optotune::kBlue;
using qln::optotune::kRed;
using qln::controls::CDrawnText;
using qln::optotune::CScrollTextControl;
using qln::optotune::CSWU_Control;
namespace oc = qln::optotune;

// The returned pointers point into the recorder's own list, in drawing order. Use them before the
// recorder is cleared or records another text. onPrinter separates what went to the paper from
// what went to the screen.
std::vector<const CDrawnText*> TextsAt(const qln::controls::CDrawRecorder& r, bool printer)
{
    std::vector<const CDrawnText*> out;
    for (const auto& t : r.texts)
        if (t.onPrinter == printer)
            out.push_back(&t);
    return out;
}

// ---- Scroll text ---------------------------------------------------------------

struct ScrollText : ::testing::Test {
    // Members are built in the order they are declared, so the recording exists before the control
    // and outlives it. The body then hosts the control at 200 x 100, on which the expected scroll
    // positions are based.
    ScrollText() { Host(text, 200, 100); }
    controlstest::Recording recording;
    CScrollTextControl text;
};

// Ten added lines make eleven entries because entry 0 is the leading blank. At 16 pixels a line
// that is 176 pixels, and a view of 100 leaves the last line at the bottom with a scroll position
// of 76.
TEST_F(ScrollText, AddLineScrollsToTheEndCountingTheLeadingBlank)
{
    for (int i = 0; i < 10; ++i)
        text.AddLine(("line " + std::to_string(i)).c_str(), kBlack, 0, true);
    EXPECT_EQ(text.LineCount(), 11);
    EXPECT_EQ(text.m_iScrollPos, 16 * 11 - 100);
    // The cast is needed because 0x80 does not fit a signed char, and a braced initialiser refuses
    // a narrowing constant. The line with this byte, the null line and the null first column are
    // all refused whole, so the count stays at 11.
    const char high[] = {static_cast<char>(0x80), 'x', 0};
    text.AddLine(high, kBlack, 0, true);
    text.AddLine(nullptr, kBlack, 0, true);
    text.AddColumns(nullptr, "x", 4, kBlack, 0, true);
    EXPECT_EQ(text.LineCount(), 11);
    // The second text starts at column 5: "ab" takes two places and three blanks fill the rest.
    // The new entry has index 11, since entries 0 to 10 were there before, and its mark is stored
    // under the same index.
    text.AddColumns("ab", "cd", 5, kRed, 2, false);
    EXPECT_EQ(text.Lines().Line(11), "ab   cd");
    EXPECT_EQ(text.Lines().Mark(11), 2);
}

// The two modes differ in where row 0 begins. Marked mode skips the leading blank, so "first" lies
// at y 0 and leaves 20 pixels on its left for the mark. Plain mode draws the blank at y 0, so
// "one" lies at y 16 and starts at x 10.
TEST_F(ScrollText, MarkedModeStartsAtTheFirstLineAndPlainModeAtTheBlank)
{
    text.AddLine("first", kRed, 1, false);
    text.AddLine("second", kBlue, 2, false);
    const auto* first = recording.texts.Find("first");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->y, 0);
    EXPECT_EQ(first->x, 20);
    EXPECT_EQ(first->colour, kRed);
    EXPECT_EQ(recording.texts.Find("second")->y, 16);
    // The green tick of line 1 is filled: some pixel left of the text is green.
    bool green = false;
    // The scan covers the first row's 16 pixels of height and the 20 columns before the text. One
    // pure green pixel is enough, so the exact outline of the tick does not matter here.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            green = green || PixelOf(text, x, y) == 0x00FF00u;
    EXPECT_TRUE(green);

    // Without this the texts of the marked picture would be counted too. The four entries expected
    // below are the leading blank, the two lines and a closing blank, and they also show that
    // SetText draws the picture once.
    recording.texts.Clear();
    text.SetText("one\ntwo");
    const auto screen = TextsAt(recording.texts, false);
    ASSERT_EQ(screen.size(), 4u);
    EXPECT_EQ(screen[0]->text, " ");
    EXPECT_EQ(screen[0]->y, 0);
    EXPECT_EQ(screen[1]->text, "one");
    EXPECT_EQ(screen[1]->y, 16);
    EXPECT_EQ(screen[1]->x, 10);
    EXPECT_EQ(screen[1]->colour, kBlack);
    // A null text leaves the old content in place instead of emptying the list, so the four
    // entries remain.
    text.SetText(nullptr);
    EXPECT_EQ(text.LineCount(), 4);
}

// The text is a fixture member but gets a local parent for this test. It must leave that parent
// before the end, because a QWidget deletes its children and the fixture would then destroy the
// control a second time.
TEST_F(ScrollText, ScrollStopsAtTheEndAndAtZero)
{
    QWidget parent;
    text.setParent(&parent);
    text.setGeometry(10, 20, 201, 101);
    QScrollBar bar(Qt::Vertical, &parent);
    bar.resize(17, 30);
    text.AttachScrollBar(&bar);
    // Attaching moves the bar two pixels to the right of the control, 10 + 201 + 2 = 213, and
    // gives it the control's top and height. The bar keeps its own width of 17 but loses its
    // height of 30.
    EXPECT_EQ(bar.geometry(), QRect(10 + 201 + 2, 20, 17, 101));
    oc::ForwardScrollBar(&bar, &text);
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += "line\n";
    text.SetText(many.c_str());
    // The total is taken from LineCount so that the blank entries SetText adds are included.
    const int total = 16 * text.LineCount();
    // A thumb position far beyond the text is cut to the last full view, and the bar is set to the
    // same value. The steps below all start from this end position.
    text.Scroll(oc::SB_THUMBTRACK, 100000);
    EXPECT_EQ(text.m_iScrollPos, total - text.GetHeight());
    EXPECT_EQ(bar.value(), text.m_iScrollPos);
    // A line step is 10 pixels, not the 16 of a text line. The end-scroll code that follows a drag
    // changes nothing.
    text.Scroll(oc::SB_LINEUP, 0);
    EXPECT_EQ(text.m_iScrollPos, total - text.GetHeight() - 10);
    text.Scroll(oc::SB_ENDSCROLL, 0);
    EXPECT_EQ(text.m_iScrollPos, total - text.GetHeight() - 10);
    bar.triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(text.m_iScrollPos, total - text.GetHeight() - 10);  // SB_TOP keeps the position
    // The page step counts from the control's own position, which the jump to the minimum did not
    // change. It goes up by one view height, from total - height - 10 to total - 2 * height - 10.
    bar.triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(text.m_iScrollPos, total - 2 * text.GetHeight() - 10);
    text.ScrollToEnd();
    EXPECT_EQ(text.m_iScrollPos, total - text.GetHeight());

    // One line with its blanks is lower than the view, so there is nothing to scroll. The end
    // position would be negative and has to be held at 0 for steps in both directions and for a
    // thumb position of 500.
    text.SetText("short");
    for (int code : {oc::SB_LINEDOWN, oc::SB_PAGEDOWN, oc::SB_THUMBTRACK, oc::SB_LINEUP}) {
        text.Scroll(code, 500);
        EXPECT_EQ(text.m_iScrollPos, 0) << code;
    }
    // Takes the control back before the local parent is destroyed.
    text.setParent(nullptr);
}

TEST(ScrollTextAlone, ScrollWithoutABarMovesOnlyThePosition)
{
    CScrollTextControl text;
    Host(text, 200, 100);
    // Forty line breaks give at least 640 pixels of text, so a page of 100 pixels is not cut at
    // the end.
    std::string many(40, '\n');
    text.SetText(("a" + many + "b").c_str());
    text.Scroll(oc::SB_PAGEDOWN, 0);
    EXPECT_EQ(text.m_iScrollPos, 100);
    // The end would lie several hundred pixels further down, so an unchanged 100 shows that the
    // call returns without moving when no bar is attached.
    text.ScrollToEnd();  // needs a bar
    EXPECT_EQ(text.m_iScrollPos, 100);
}

// The cancelled run sits in its own scope, so its control and recording are gone before the second
// recording starts. The folder is declared first and is therefore removed last, after the dialogs
// and controls that print into it.
TEST(ScrollTextPrint, CancelPrintsNothingAndAcceptPrintsOnePage)
{
    QTemporaryDir dir;
    controlstest::PdfPrintDialog cancel(dir.filePath("no.pdf").toStdString(), false);
    {
        controlstest::Recording recording(&cancel);
        CScrollTextControl text;
        Host(text, 200, 100);
        text.SetText("x");
        text.PrintText();
        // The dialog was shown once and then declined. No document may have been started, and the
        // printing flag must be off again.
        EXPECT_EQ(cancel.shown, 1);
        EXPECT_TRUE(recording.journal.documents.empty());
        EXPECT_FALSE(text.m_bPrinting);
    }
    controlstest::PdfPrintDialog accept(dir.filePath("yes.pdf").toStdString());
    controlstest::Recording recording(&accept);
    CScrollTextControl text;
    Host(text, 200, 100);
    // Marks of earlier lines stay and are printed as signs in plain mode.
    text.AddLine("a", kBlack, 0, false);
    text.AddLine("b", kBlack, 1, false);
    text.AddLine("c", kBlack, 2, false);
    text.AddLine("d", kBlack, 3, false);
    // SetText replaces the texts but keeps the marks by index. The leading blank is entry 0, so
    // "first" to "fourth" take entries 1 to 4 and with them the marks 0 to 3 of "a" to "d".
    text.SetText("first\nsecond\nthird\nfourth");
    recording.texts.Clear();
    text.PrintText();
    ASSERT_EQ(recording.journal.documents.size(), 1u);
    EXPECT_EQ(recording.journal.documents[0].name, "Printing Scaling test");
    EXPECT_EQ(recording.journal.documents[0].pages, 1);
    EXPECT_TRUE(recording.journal.documents[0].ended);
    const auto printed = TextsAt(recording.texts, true);
    std::vector<std::string> lines;
    // The first printed text sets the column, and the later texts must share it. The signs are
    // left out of this check because they have a place of their own. If nothing but signs were
    // printed, x would stay -1 and the last check would fail.
    int x = -1;
    for (const auto* t : printed) {
        if (t->text == "+" || t->text == "-") {
            lines.push_back(t->text);
            continue;
        }
        lines.push_back(t->text);
        if (x < 0)
            x = t->x;
        EXPECT_EQ(t->x, x);
        EXPECT_EQ(t->face, "Courier New");
    }
    // A sign is printed before the text it belongs to: mark 0 gives none, mark 1 gives "+", marks
    // 2 and 3 both give "-". The blank entries at both ends are printed as well.
    EXPECT_EQ(lines, (std::vector<std::string>{" ", "first", "+", "second", "-", "third", "-", "fourth", " "}));
    EXPECT_GT(x, 0);
}

TEST(ScrollTextPrint, AFailedPrintShowsTheWarning)
{
    // The folder does not exist, so the PDF cannot be opened for writing and the print job fails
    // to start.
    controlstest::PdfPrintDialog broken("/nonexistent-folder-of-h129/out.pdf");
    controlstest::Recording recording(&broken);
    // The prompt is declared before the scope object that puts it in place, so it is still alive
    // when that scope ends.
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    CScrollTextControl text;
    Host(text, 200, 100);
    text.SetText("x");
    text.PrintText();
    const auto asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Unable to print section");
    EXPECT_EQ(asked[0].caption, "Printer section");
}

// ---- Scan width control --------------------------------------------------------

struct FakeSwu : oc::ISwuValues {
    // Can be switched off while the stored values stay readable, which is how a test tells the
    // marks of mode 8 from the measured ones.
    bool data = true;
    double optimal = 12.5, deviation = 0.0, centre = 0.0, storedDeviation = 0.0, storedCentre = 0.0;
    int mode = 0;
    bool HoldsData() const override { return data; }
    double OptimalScanWidth() const override { return optimal; }
    double GetDeviation() const override { return deviation; }
    double GetCentre() const override { return centre; }
    int Mode() const override { return mode; }
    double StoredDeviation() const override { return storedDeviation; }
    double StoredCentre() const override { return storedCentre; }
};

struct FakeLevel : oc::ILevelSource {
    // The control shows the difference first - second: 195 and 100 give a level of 95.
    int32_t first = 0, second = 0;
    int32_t FirstCount() const override { return first; }
    int32_t SecondCount() const override { return second; }
};

struct FakeStitch : oc::ICrossStitchValues {
    double slope = 1.0, height = 1.5, position = 0.0;
    // Two transitions make indices 0 and 1 valid, so a selection of 7 lies beyond them.
    int TransitionCount() const override { return 2; }
    double HalfLength(int) const override { return 10.0; }
    double Slope(int, int, int line) const override { return line == 0 ? slope : 0.0; }
    double Offset(int, int, int) const override { return 0.0; }
    double Vertical(int, int) const override { return 2.0; }
    double Height(int, int) const override { return height; }
    double Position(int, int, int k, int line) const override { return k == 1 && line == 0 ? position : 0.0; }
};

// The scale runs 3 units over the 160 pixels between the middle row 200 and row 40, hence 160 / 3
// = 53 whole pixels for one unit.
constexpr int kW = 200, kH = 400;  // b = 20, c = 40, one scale unit 53 pixels

struct Swu : ::testing::Test {
    // Host sets the palette, so the face colour is read after it. The measurement is connected
    // last, and nothing of it is drawn until a test calls Redraw.
    Swu()
    {
        Host(swu, kW, kH);
        swu.UpdateFaceColour();
        swu.m_pMeasurement = &values;
        swu.m_bShowMarks = true;
    }
    // A label is placed by its top edge, so half the font height is added to get the row of its
    // tick. A label that was not drawn gives -1000, which equals no row of the control.
    int Tick(const std::string& label) const
    {
        const auto* t = recording.texts.Find(label);
        return t ? t->y + swu.GetFontHeight() / 2 : -1000;
    }
    controlstest::Recording recording;
    CSWU_Control swu;
    FakeSwu values;
};

// Positive deviations go down: 1.0 lies at row 200 + 53 = 253, the row of the label "-1.0". The
// mark lies right of the centre column, beginning at x 101 and still black at x 139, 20 rows
// lower.
TEST_F(Swu, DeviationMarksSitBelowTheCentreAtTheirTicks)
{
    values.deviation = 1.0;
    swu.Redraw();
    const int y = Tick("-1.0");
    ASSERT_EQ(y, kH / 2 + 53);
    EXPECT_EQ(PixelOf(swu, kW / 2 + 1, y), kBlack);
    EXPECT_EQ(PixelOf(swu, kW / 2 + 2 * 20 - 1, y + 20), kBlack);
    EXPECT_EQ(oc::SwuValueRow(1.0, kH), y);
    values.deviation = 5.0;
    swu.Redraw();
    const int pinned = oc::SwuValueRow(5.0, kH);
    // Values beyond the scale are held at 3.15 units: 3.15 * 160 / 3 = 168, so row 368. That is 8
    // rows past the last tick at row 360, so a pinned mark can be told from a true 3.0.
    EXPECT_EQ(pinned, static_cast<int>(3.15 * 160 / 3.0) + kH / 2);
    EXPECT_GT(pinned, Tick("-3.0"));
    EXPECT_EQ(PixelOf(swu, kW / 2 + 1, pinned), kBlack);
    EXPECT_NE(recording.texts.Find("Optimal SWU: 12.5"), nullptr);
    EXPECT_EQ(Tick("3.0"), kH / 2 - 160);
}

// Centre marks are blue and lie left of the centre column. With m_dCentre set to 2.0 the mark
// moves below the middle, and the row of the measured -1.0 must be free again, so the two values
// never show together.
TEST_F(Swu, TheOwnersCentreReplacesTheMeasuredOne)
{
    values.centre = -1.0;
    swu.Redraw();
    EXPECT_EQ(PixelOf(swu, kW / 2 - 1, oc::SwuValueRow(-1.0, kH)), kBlue);
    swu.m_dCentre = 2.0;
    swu.Redraw();
    EXPECT_EQ(PixelOf(swu, kW / 2 - 1, oc::SwuValueRow(2.0, kH)), kBlue);
    EXPECT_NE(PixelOf(swu, kW / 2 - 1, oc::SwuValueRow(-1.0, kH)), kBlue);
}

TEST_F(Swu, WithoutMarksOnlyTheStoredOnesOfMode8AreDrawn)
{
    values.deviation = 1.5;
    values.centre = -1.5;
    swu.m_bShowMarks = false;
    swu.Redraw();
    // The probes lie 30 pixels to either side of the centre column, within the reach of a mark.
    // They show the face while marks are off, but the two head labels are still drawn.
    EXPECT_EQ(PixelOf(swu, kW / 2 + 30, oc::SwuValueRow(1.5, kH)), kFace);
    EXPECT_EQ(PixelOf(swu, kW / 2 - 30, oc::SwuValueRow(-1.5, kH)), kFace);
    EXPECT_NE(recording.texts.Find(" Deviat."), nullptr);
    EXPECT_EQ(recording.texts.Find("Center. ")->colour, kBlue);
    // The stored values differ from the measured ones, so the rows tell which source was used.
    // They are drawn although m_bShowMarks is still off and the source reports no data.
    values.mode = 8;
    values.data = false;
    values.storedDeviation = 2.5;
    values.storedCentre = -0.5;
    swu.Redraw();
    EXPECT_EQ(PixelOf(swu, kW / 2 + 30, oc::SwuValueRow(2.5, kH)), kBlack);
    EXPECT_EQ(PixelOf(swu, kW / 2 - 30, oc::SwuValueRow(-0.5, kH)), kBlue);
}

// Without a measurement there are no marks or optimal text to cover the bar. The red share grows
// with the distance from the middle row: one row away it is 255 / 161 = 1, and 160 rows away it is
// 160 * 255 / 161 = 253, with green taking the rest of 255.
TEST_F(Swu, TheColourBarIsGreenInTheMiddleAndRedAtTheEnds)
{
    swu.m_pMeasurement = nullptr;
    swu.Redraw();
    const COLORREF top = PixelOf(swu, kW / 2, 40);
    const COLORREF middle = PixelOf(swu, kW / 2, kH / 2 + 1);
    const COLORREF bottom = PixelOf(swu, kW / 2, kH - 40);
    EXPECT_EQ(top, Rgb(160 * 255 / 161, 255 - 160 * 255 / 161, 0));
    EXPECT_EQ(bottom, top);
    EXPECT_EQ(middle, Rgb(1, 254, 0));
    EXPECT_EQ(recording.texts.Find("Optimal SWU: 12.5"), nullptr);
}

// The main page's labels at the sizes the dialogs give the gauge (81 x 278
// and 81 x 123 dialog units at the default base units) and at a roomy one,
// with the marks in the middle, pinned at both ends and the stored ones of
// mode 8, on a light and a dark face: every label is drawn, inside the
// control, over no other label and over one even colour that it reads on.
struct SwuLabelCase {
    int w, h;
    COLORREF face;
    double deviation, centre;
    int mode;
};
class SwuLabels : public ::testing::TestWithParam<SwuLabelCase> {};

TEST_P(SwuLabels, DoNotOverlapAndReadOnTheirBackground)
{
    const SwuLabelCase& k = GetParam();
    controlstest::Recording recording;
    CSWU_Control swu;
    Host(swu, k.w, k.h, k.face);
    swu.UpdateFaceColour();
    FakeSwu values;
    values.deviation = k.deviation;
    values.centre = k.centre;
    values.mode = k.mode;
    // The stored values are the negated measured ones, so mode 8 asks for marks at the opposite
    // rows as well.
    values.storedDeviation = -k.deviation;
    values.storedCentre = -k.centre;
    swu.m_pMeasurement = &values;
    swu.m_bShowMarks = true;
    // Hosting may already have drawn the control. The list has to hold one picture only, because
    // the labels are compared by number as well as by text.
    recording.texts.Clear();
    swu.Redraw();
    const QImage& picture = *swu.CachedImage();
    std::vector<std::string> expected = {"SWU", " Deviat.", "Center. ", "Optimal SWU: 12.5"};
    // The scale is labelled twice, so each of its seven texts is expected two times, 14 in all.
    for (const char* label : {"3.0", "2.0", "1.0", "0.0", "-1.0", "-2.0", "-3.0"})
        expected.insert(expected.end(), 2, label);
    std::vector<std::string> drawn;
    std::vector<QRect> boxes;
    for (const CDrawnText& t : recording.texts.texts) {
        drawn.push_back(t.text);
        // The box is measured with the font that the recorded height and face give. Another font
        // would have another width and would make the overlap test meaningless.
        const QFontMetrics metrics(qln::controls::MakeFont(t.fontHeight, t.face, 400));
        const int width = metrics.horizontalAdvance(QString::fromStdString(t.text));
        int left = t.x;
        // In GDI TA_CENTER is 6 and TA_RIGHT is 2, so the centre value contains the right bit. It
        // must be compared as a whole and tested first, or centred labels would be taken for
        // right-aligned ones.
        if ((t.align & qln::controls::TA_CENTER) == qln::controls::TA_CENTER)
            left -= width / 2;
        else if (t.align & qln::controls::TA_RIGHT)
            left -= width;
        const QRect box(left, t.y, width, metrics.height());
        SCOPED_TRACE(t.text);
        EXPECT_GE(t.fontHeight, 8);
        EXPECT_TRUE(QRect(0, 0, k.w, k.h).contains(box))
            << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
        // Comparing with the earlier boxes is enough to test each pair once. The current text is
        // already in drawn but its box is not yet in boxes, so both lists still match index by
        // index.
        for (std::size_t i = 0; i < boxes.size(); ++i)
            EXPECT_FALSE(box.intersects(boxes[i])) << "over " << drawn[i];
        boxes.push_back(box);
        // What lies behind the text is the pixel of the box that differs
        // most from the text's colour; every pixel must be a blend of the
        // two (one even background), and the two must read.
        const QRect in = box.intersected(QRect(0, 0, k.w, k.h));
        // Starting from the text's own colour means a box without any other colour keeps the
        // lowest contrast and fails the readability check.
        COLORREF behind = t.colour;
        for (int y = in.top(); y <= in.bottom(); ++y)
            for (int x = in.left(); x <= in.right(); ++x) {
                const COLORREF p = PixelOf(picture, x, y);
                if (oc::ContrastRatio(p, t.colour) > oc::ContrastRatio(behind, t.colour))
                    behind = p;
            }
        EXPECT_GE(oc::ContrastRatio(behind, t.colour), oc::kReadableContrast);
        int foreign = 0;
        for (int y = in.top(); y <= in.bottom(); ++y)
            for (int x = in.left(); x <= in.right(); ++x) {
                const COLORREF p = PixelOf(picture, x, y);
                // The pixel is projected onto the line from the text colour a to the background b.
                // For black text on grey 200, a smoothed edge pixel of 100 gives f = 60000 /
                // 120000 = 0.5 and is met exactly. Pure red gives f = 0.425, so 85 is expected in
                // red, 170 away from 255, and it counts as foreign.
                double num = 0, den = 0;
                for (int shift : {0, 8, 16}) {
                    const double a = (t.colour >> shift) & 0xFF, b = (behind >> shift) & 0xFF;
                    num += (((p >> shift) & 0xFF) - a) * (b - a);
                    den += (b - a) * (b - a);
                }
                const double f = den > 0 ? std::clamp(num / den, 0.0, 1.0) : 0.0;
                for (int shift : {0, 8, 16}) {
                    const double a = (t.colour >> shift) & 0xFF, b = (behind >> shift) & 0xFF;
                    // A difference of up to 12 in a channel is allowed for rounding and smoothing.
                    // The break leaves the channel loop, so a pixel counts once however many
                    // channels are off.
                    if (std::abs(((p >> shift) & 0xFF) - (a + f * (b - a))) > 12) {
                        ++foreign;
                        break;
                    }
                }
            }
        EXPECT_EQ(foreign, 0);
    }
    // The order of drawing does not matter, and std::includes needs both ranges sorted.
    std::sort(expected.begin(), expected.end());
    std::sort(drawn.begin(), drawn.end());
    if (std::abs(k.deviation) <= 3.0 && std::abs(k.centre) <= 3.0) {
        EXPECT_EQ(drawn, expected);
    } else {
        // Marks pinned at both ends cover the scale's column from end to
        // end: a head label with no free place left is left out rather
        // than drawn over a mark; the scale's labels are always there.
        EXPECT_TRUE(std::includes(expected.begin(), expected.end(), drawn.begin(), drawn.end()));
        std::vector<std::string> drawnScale;
        for (const std::string& t : drawn)
            if (t.size() <= 4 && t != "SWU")
                drawnScale.push_back(t);
        EXPECT_EQ(drawnScale.size(), 14u);
    }
}

// The cases with 5.0 lie outside the scale of 3 units and take the branch for pinned marks. The
// others must draw the full set of labels, including the one on the low 122 x 200 control.
INSTANTIATE_TEST_SUITE_P(
    SizesAndMarks, SwuLabels,
    ::testing::Values(SwuLabelCase{122, 452, kFace, 0.5, -0.5, 0}, SwuLabelCase{122, 452, kFace, 5.0, -5.0, 8},
                      SwuLabelCase{122, 452, kFace, -5.0, 5.0, 0}, SwuLabelCase{122, 200, kFace, 0.5, -0.5, 0},
                      SwuLabelCase{122, 200, kFace, 5.0, 5.0, 8}, SwuLabelCase{kW, kH, kFace, 1.0, -1.0, 0},
                      SwuLabelCase{122, 452, Rgb(48, 48, 56), 0.0, 0.0, 0}));

struct LevelCase {
    int first;
    COLORREF colour;
};
class SwuLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(SwuLevel, TheBarTurnsGreenAboveNineTenthsOfTheMaximum)
{
    controlstest::Recording recording;
    CSWU_Control swu;
    Host(swu, kW, kH);
    swu.UpdateFaceColour();
    FakeLevel level;
    level.first = GetParam().first;
    level.second = 100;
    swu.m_pLevelSource = &level;
    swu.m_bShowLevel = true;
    // The maximum is set above both levels, so the threshold is 90 in both cases: 195 - 100 = 95
    // lies above it and 185 - 100 = 85 below.
    swu.m_dLevelMax = 100.0;
    swu.Redraw();
    const int mean = GetParam().first - 100;
    // Two rows below the level's row lies inside the bar, three rows above it is still the face.
    // Together they fix the top of the bar to within a few pixels.
    EXPECT_EQ(PixelOf(swu, kW / 2, oc::SwuLevelRow(mean, 100.0, kH) + 2), GetParam().colour);
    EXPECT_EQ(PixelOf(swu, kW / 2, oc::SwuLevelRow(mean, 100.0, kH) - 3), kFace);
    const auto* max = recording.texts.Find("Max");
    ASSERT_NE(max, nullptr);
    EXPECT_EQ(max->y, oc::SwuLevelRow(100.0, 100.0, kH) - swu.GetFontHeight() / 2);
    EXPECT_NE(recording.texts.Find(std::to_string(mean)), nullptr);
}

// A COLORREF holds red in its lowest byte, so 0x7FFF7F is a light green and 0x7FFFFF a light
// yellow.
INSTANTIATE_TEST_SUITE_P(Means, SwuLevel,
                         ::testing::Values(LevelCase{195, 0x7FFF7F}, LevelCase{185, 0x7FFFFF}));

TEST(SwuLevelEdges, AMaximumOfZeroAndMissingSourcesDrawTheLowBar)
{
    CSWU_Control swu;
    Host(swu, kW, kH);
    swu.UpdateFaceColour();
    swu.m_bShowLevel = true;
    // Drawn first with no source at all, then with a source whose counts cancel out. The maximum
    // must stay 0 in both, so the drawing has to cope with a range of zero.
    swu.Redraw();
    EXPECT_DOUBLE_EQ(swu.m_dLevelMax, 0.0);
    FakeLevel level;
    level.first = 100;
    level.second = 100;  // a level of 0: the maximum stays 0
    swu.m_pLevelSource = &level;
    swu.Redraw();
    EXPECT_DOUBLE_EQ(swu.m_dLevelMax, 0.0);
    // An empty bar: the frame's inside keeps the face.
    EXPECT_EQ(PixelOf(swu, kW / 2, kH - kH / 10 - 2), kFace);
    // Zero equals nine tenths of a zero maximum, and equality does not count as high.
    EXPECT_FALSE(oc::SwuLevelIsHigh(0.0, 0.0));
}

TEST(SwuStitch, LinesTextsAndDotsOfTheSelectedTransition)
{
    controlstest::Recording recording;
    CSWU_Control swu;
    Host(swu, kW, kH);
    swu.UpdateFaceColour();
    FakeStitch stitch;
    stitch.position = 12.0;
    // The control keeps the address of the selection, so this variable must live as long as the
    // control draws from it.
    const int selection = 7;  // beyond the analysis: the first transition
    swu.m_pStitchAnalysis = &stitch;
    swu.m_pStitchSelection = &selection;
    swu.Redraw();
    EXPECT_NE(recording.texts.Find("X-Stitch"), nullptr);
    EXPECT_NE(recording.texts.Find("Height:   1.5000    "), nullptr);
    EXPECT_NE(recording.texts.Find("Vertic:   2.0000     "), nullptr);
    const int m = kW / 2;
    const int y0 = kH / 2 - kH / 5;
    // Line 0 of row 0: from (m - 20, y0 + 20) towards (m + 20, y0 - 20).
    EXPECT_EQ(PixelOf(swu, m, y0), kBlack);
    // With a slope of 1 the line climbs one row for each column: it passes the middle at (100,
    // 120) and (90, 130). The same probe shows the face once the slope is 0.
    EXPECT_EQ(PixelOf(swu, m - 10, y0 + 10), kBlack);
    // The dot at (12 - 2) * 2: a red 3 x 3 square.
    const int dx = m + 20, dy = y0 + 1;
    for (int y = dy - 1; y <= dy + 1; ++y)
        for (int x = dx - 1; x <= dx + 1; ++x)
            EXPECT_EQ(PixelOf(swu, x, y), kRed) << x << "," << y;
    // One column beyond the square is no longer red, so the dot is no wider than three pixels on
    // that side.
    EXPECT_NE(PixelOf(swu, dx + 2, dy), kRed);

    // A height of 2e9 is treated as no result, and its number is replaced by words. The recorder
    // is cleared before the redraw so that the texts found belong to this second picture.
    stitch.height = 2e9;
    stitch.slope = 0.0;
    recording.texts.Clear();
    swu.Redraw();
    EXPECT_NE(recording.texts.Find("Height: not found    "), nullptr);
    EXPECT_NE(recording.texts.Find("-"), nullptr);
    EXPECT_EQ(PixelOf(swu, m - 10, y0 + 10), kFace);
}

TEST(SwuListing, OneLinePerChannelAndTheBoxOncePerSwitchOn)
{
    controlstest::Recording recording;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    CSWU_Control swu;
    Host(swu, kW, kH);
    swu.m_pGainOffset = std::make_unique<CGainOffset>(2);
    for (int camera = 0; camera < 2; ++camera)
        for (int i = 0; i < 32; ++i)
            swu.m_pGainOffset->Data()[camera].values[i] = static_cast<int16_t>(100 * camera + i);
    swu.m_bShowGainOffset = true;
    recording.texts.Clear();
    swu.Redraw();
    // The second redraw draws the listing again but must not open the box again. The recorder now
    // holds both pictures, so the texts are checked from the front.
    swu.Redraw();
    const auto texts = recording.texts.Texts();
    ASSERT_GE(texts.size(), 8u);
    // A channel owns eight values, of which those at offsets 0, 1, 4 and 5 are shown. G starts at
    // 8 and therefore lists 8, 9, 12 and 13.
    EXPECT_EQ(texts[0], "R   0/  1   4/  5");
    EXPECT_EQ(texts[1], "G   8/  9  12/ 13");
    EXPECT_EQ(texts[3], "M  24/ 25  28/ 29");
    EXPECT_EQ(texts[4], "R 100/101 104/105");
    // An empty row separates the cameras: camera 0 takes rows 0 to 3, row 4 is blank, R of camera
    // 1 is row 5 and G is row 6.
    EXPECT_EQ(recording.texts.Find("G 108/109 112/113")->y, 6 * swu.GetFontHeight());
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, CSWU_Control::GainOffsetText(*swu.m_pGainOffset));
    EXPECT_NE(prompt.Asked()[0].text.find("M  24/ 25  28/ 29\n\nR 100/101"), std::string::npos);
    swu.m_bShowGainOffset = false;
    // The control has to be drawn once while the listing is off. That redraw lets the next
    // switch-on open the box again.
    swu.Redraw();
    swu.m_bShowGainOffset = true;
    swu.Redraw();
    EXPECT_EQ(prompt.Asked().size(), 2u);
}

TEST(SwuFace, KeepsTheOldColourForPureWhiteOrBlack)
{
    CSWU_Control swu;
    Host(swu, 50, 50, Rgb(1, 2, 3));
    swu.UpdateFaceColour();
    EXPECT_EQ(swu.m_crFace, Rgb(1, 2, 3));
    // Pure white and pure black from the palette are ignored and the last accepted colour stays.
    for (COLORREF pure : {kWhite, kBlack}) {
        QPalette palette = swu.palette();
        palette.setColor(QPalette::All, QPalette::Button, Q(pure));
        swu.setPalette(palette);
        swu.UpdateFaceColour();
        EXPECT_EQ(swu.m_crFace, Rgb(1, 2, 3));
    }
    QPalette palette = swu.palette();
    palette.setColor(QPalette::All, QPalette::Button, Q(Rgb(9, 8, 7)));
    swu.setPalette(palette);
    swu.UpdateFaceColour();
    EXPECT_EQ(swu.m_crFace, Rgb(9, 8, 7));
    // The test calls no Redraw after the change, so the cached picture already shows the new face.
    EXPECT_EQ(PixelOf(swu, 3, 3), Rgb(9, 8, 7));
}

struct PrintCase {
    int w, h;
};
class SwuPrint : public ::testing::TestWithParam<PrintCase> {};

TEST_P(SwuPrint, ThePictureLiesInsideTheMarginsAndThePage)
{
    const auto c = GetParam();
    CSWU_Control swu;
    Host(swu, c.w, c.h, Rgb(40, 50, 60));
    swu.UpdateFaceColour();
    swu.Redraw();
    // The page starts white, so any pixel that differs was painted by PrintContent. The painter
    // ends with its scope, before the pixels are read.
    QImage page(1000, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        swu.PrintContent(&painter, 0);
    }
    // The placement is computed here with the same margin of 40 and gives the frame for the
    // probes. On a page of 1000 x 800 the picture may use x 100 to 900 and y 40 to 760. The two
    // sizes test a wide and a tall control.
    const oc::PicturePlacement place = oc::PlaceControlPicture(1000, 800, c.w, c.h, 40, true);
    EXPECT_EQ(place.x, 100);
    EXPECT_EQ(place.y, 40);
    EXPECT_LE(place.y + place.height, 800 - 40);
    EXPECT_LE(place.x + place.width, 900);
    // The face shows inside, the margins stay white.
    EXPECT_EQ(PixelOf(page, place.x + 5, place.y + place.height / 2), Rgb(40, 50, 60));
    EXPECT_EQ(PixelOf(page, place.x - 3, place.y + 10), kWhite);
    EXPECT_EQ(PixelOf(page, place.x + 5, place.y + place.height + 3), kWhite);
    EXPECT_EQ(PixelOf(page, place.x + place.width + 3, place.y + 10), kWhite);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SwuPrint, ::testing::Values(PrintCase{400, 100}, PrintCase{100, 400}));

TEST(SwuPrintJob, PrintsOneDocumentThroughTheBase)
{
    QTemporaryDir dir;
    controlstest::PdfPrintDialog accept(dir.filePath("swu.pdf").toStdString());
    controlstest::Recording recording(&accept);
    CSWU_Control swu;
    Host(swu, 100, 200);
    swu.Print();
    ASSERT_EQ(recording.journal.documents.size(), 1u);
    EXPECT_EQ(recording.journal.documents[0].pages, 1);
}

}  // namespace

namespace {

// Drawing is switched off while filling, so the text is built without a picture. The 200000 lines
// exceed the list's limit; the surplus is dropped and the count stops at kMaxEntries.
TEST(ScrollTextLimits, AFullListTakesNoMoreLinesAndStillDraws)
{
    CScrollTextControl text;
    Host(text, 200, 100);
    text.m_bAutoRedraw = false;
    std::string many;
    many.reserve(400000);
    for (int i = 0; i < 200000; ++i)
        many += "l\n";
    text.SetText(many.c_str());
    EXPECT_EQ(text.LineCount(), oc::CTextLines::kMaxEntries);
    // The line is refused, yet the control still changes to marked mode. Callers cannot take the
    // mode as a sign that the line was stored.
    text.AddLine("more", kBlack, 1, true);
    EXPECT_EQ(text.LineCount(), oc::CTextLines::kMaxEntries);
    EXPECT_TRUE(text.Marked());
    // The position 1 << 30 still fits an int and lies far beyond the text, so it is cut to the
    // end. The explicit Redraw then draws from the last rows of the full list.
    text.Scroll(oc::SB_THUMBTRACK, 1 << 30);
    EXPECT_EQ(text.m_iScrollPos, 16 * oc::CTextLines::kMaxEntries - text.GetHeight());
    EXPECT_TRUE(text.Redraw());
}

}  // namespace
