// The jig dialogs' profile, result and patch views, offscreen, over jig test
// objects the tests fill through the jig's own scan processing and analysis
// on the scripted scanner: short lines spread over several columns, the
// zoom and the pixel readout, the result lines and symbols, the clipboard
// once per result, the patch stripes, the pictures against approved images
// and the bad inputs that must draw a frame and read nothing outside the
// arrays (the sanitizers tell).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "JigRig.h"
#include "JigViewsSupport.h"
#include "camera/FocusTest.h"
#include "checkbench/jig/JigControls.h"
#include "optotune/controls/DrawLightProfile.h"
#include "optotune/controls/ItemMath.h"

namespace jigtest {
namespace {

using namespace qln::checkbench;
using jigviews::Face;
using jigviews::Host;
using jigviews::Rgb;

// The table pins a scale of 10 steps per unit of peak above a base of 100, cut towards zero and
// held within 0 to 255. A peak of 1.26 gives 112.6 and so 112, and -3.33 gives 66.7 and so 66.
TEST(JigDustProfile, PeaksAsBytesCutToAWholeNumberWithinTheByte)
{
    struct Case {
        double peak;
        int byte;
    };
    // 15.49 and 15.5 sit on either side of the upper cut: 254.9 becomes 254, while 255 is reached
    // exactly. -9.95 gives 0.5 and so 0, the same byte as everything at or below -10. The huge
    // negative value and the NaN matter because converting them straight to an integer is
    // undefined in C++.
    for (const Case& c : {Case{0.0, 100}, Case{1.26, 112}, Case{-3.33, 66}, Case{15.49, 254}, Case{15.5, 255},
                          Case{1000.0, 255}, Case{-9.95, 0}, Case{-10.0, 0}, Case{-25.0, 0}, Case{-1e300, 0},
                          Case{std::nan(""), 0}})
        EXPECT_EQ(DustProfileByte(c.peak), c.byte) << c.peak;
}

// Base fixture for the view tests. A test scans lines into m_jig, points a control at it, lets
// Host draw it, and then checks the cached image, the recorded texts or the control's own state.
class JigViews : public JigRig {
protected:
    // The application object has to exist before any control or the clipboard is used, so it comes
    // first. The clipboard is shared by the whole process, and clearing it keeps text from an
    // earlier test out of this one.
    void SetUp() override
    {
        (void)controlstest::App();
        JigRig::SetUp();
        m_jig.m_bTestForLowWhitePatchValue = false;
        QGuiApplication::clipboard()->clear();
    }
    // Sets the module's layout and then drops the scanner's inquiry pages. A test may call this
    // several times on the same scanner with different camera counts, as the loop over the "Done:"
    // cases does.
    void Cameras(int cameras, int pixels)
    {
        SetLayout(cameras, pixels);
        m_s.ClearInquiryPages();
    }
    // A scan of `type` whose colour k at x is value(x, k), as the jig stores it.
    void Scan(int type, int width, const std::function<int(int, int)>& value)
    {
        // The row is dropped before value is called, so all rows of the picture are alike and the
        // expected byte of a pixel depends on x and the colour alone.
        Picture(width, 2, 1, [&](int x, int, int k) { return value(x, k); });
        // A fatal assertion leaves this helper but not the test that called it; a caller that must
        // stop as well has to wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(m_jig.ProcessScan(type, 0), 0u) << type;
    }
    // m_Scan made the picture: the profile shows the three colours and
    // starts centred on the line.
    void ColourScan() { m_jig.m_Scan.m_ptrPic = &m_jig.m_Picture; }

    // Collects the texts the controls draw, in drawing order. They pile up over repaints, so tests
    // clear them before the drawing whose texts they compare.
    controlstest::Recording m_recording;
};

// The topmost row of column x drawn in `colour` inside the frame, -1 when none.
int TopOf(const QImage& image, int x, QRgb colour)
{
    // The first and last rows are left out because the frame there is black, like the curve of a
    // single-colour profile; row 0 would otherwise be found in every column.
    for (int y = 1; y + 1 < image.height(); ++y)
        if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
            return y;
    return -1;
}

// 50 pixels over 400 columns give 8 columns to each pixel. The bytes run from 10 to 206 in steps
// of 4, so each pixel has a level of its own and a wrong index shows up as a wrong height.
TEST_F(JigViews, ALineShorterThanTheControlShowsEachByteInSeveralColumns)
{
    constexpr int kLine = 50;
    Scan(kJigWhite, kLine, [](int x, int) { return 10 + 4 * x; });
    CA2CISJigTestControl view;
    view.m_pTest = &m_jig;
    view.SetView(kJigWhite);
    Host(view, 400, 120);
    ASSERT_NE(view.CachedImage(), nullptr);
    const QImage& image = *view.CachedImage();
    // Without m_Scan's settings: the green slot in black, centred at 0.
    EXPECT_EQ(view.m_pDrawLPF->m_iCentre, kLine / 2) << "the window moved inwards";
    // No column index can equal -2, so the first column looked at starts a new run of 1.
    int longestRun = 0, run = 0, shown = -2;
    for (int x = 1; x + 1 < 400; ++x) {
        const int index = view.m_pDrawLPF->m_pColumnIndex[static_cast<size_t>(x)];
        ASSERT_GE(index, 0);
        ASSERT_LT(index, kLine);
        // The stroke of the column ends at the top at its byte's level.
        const int byte = 10 + 4 * index;
        // The stroke is looked up in the image rather than in the control's data, so this ties the
        // column index, the stored byte and the drawn height together.
        const int top = TopOf(image, x, qRgb(0, 0, 0));
        EXPECT_EQ(top, qln::optotune::ProfileValueOffset(byte, 120)) << x;
        run = index == shown ? run + 1 : 1;
        shown = index;
        longestRun = std::max(longestRun, run);
    }
    // A full run is 8 columns; 7 is accepted to leave room for rounding where the columns are
    // shared out.
    EXPECT_GE(longestRun, 400 / kLine - 1);
    // Every byte of the line is shown.
    std::vector<bool> seen(kLine, false);
    // This loop takes in the two edge columns which the loop over the strokes skips, since the
    // first and last pixels of the line have columns there too.
    for (int x = 0; x < 400; ++x)
        seen[static_cast<size_t>(view.m_pDrawLPF->m_pColumnIndex[static_cast<size_t>(x)])] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kLine);
}

// The line of 2000 pixels over 500 columns shows 4 pixels per column at zoom 1, 2 at zoom 2 and 1
// at zoom 4. The tolerances below follow from these shares.
TEST_F(JigViews, TwoLeftClicksZoomByFourAroundThePixelAndARightClickAtOneStaysAtOne)
{
    constexpr int kLine = 2000;
    Scan(kJigBlack, kLine, [](int x, int k) { return (x / 7 + k) % 200; });
    ColourScan();
    CCISFocusTestJigControl view;
    view.m_pTest = &m_jig;
    Host(view, 500, 100);
    EXPECT_EQ(view.m_pDrawLPF->m_iCentre, kLine / 2) << "half the pixels of m_Scan's line";
    // A right click at zoom 1 stays at 1 (and centres on the pixel).
    view.OnRButtonDown(0, QPoint(100, 50));
    EXPECT_EQ(view.m_pDrawLPF->m_iZoom, 1);
    // The pixel is read before the click, because the click moves the window and refills the
    // column index. Column 300 stands for a pixel near 1200 here.
    const int clicked = view.m_pDrawLPF->m_pColumnIndex[300];
    view.OnLButtonDown(0, QPoint(300, 50));
    EXPECT_EQ(view.m_pDrawLPF->m_iZoom, 2);
    EXPECT_EQ(view.m_pDrawLPF->m_iCentre, clicked);
    // The clicked pixel now sits in the middle: click it again there.
    int at = -1;
    // Looks for the first column whose index reaches the clicked pixel. An exact match could fail,
    // since at zoom 2 a column covers two pixels and its index names just one of them.
    for (int x = 0; x < 500; ++x)
        if (view.m_pDrawLPF->m_pColumnIndex[static_cast<size_t>(x)] >= clicked) {
            at = x;
            break;
        }
    EXPECT_NEAR(at, 250, 1);
    const int second = view.m_pDrawLPF->m_pColumnIndex[static_cast<size_t>(at)];
    view.OnLButtonDown(0, QPoint(at, 50));
    EXPECT_EQ(view.m_pDrawLPF->m_iZoom, 4);
    EXPECT_EQ(view.m_pDrawLPF->m_iCentre, second);
    // The second click may land on the neighbour that shares the column, so the two centres can
    // differ slightly.
    EXPECT_NEAR(second, clicked, 2);
    // A quarter of the line, around the clicked pixel.
    const int first = view.m_pDrawLPF->m_pColumnIndex[0];
    // At zoom 4 the window holds 2000 / 4 = 500 pixels, one per column, so the last index lies
    // about 499 above the first.
    const int last = view.m_pDrawLPF->m_pColumnIndex[499];
    EXPECT_NEAR(last - first, kLine / 4, 2);
    EXPECT_NEAR((first + last) / 2, clicked, 2);
    // Clicks outside the curves change nothing; a double click is no step.
    view.OnLButtonDown(0, QPoint(300, 101 + 1));
    // The click before this one was at y 102, below the control's 100 rows. The double click is
    // inside, yet it must not count as a further zoom step.
    view.OnLButtonDblClk(0, QPoint(300, 50));
    EXPECT_EQ(view.m_pDrawLPF->m_iZoom, 4);
    // A right click is the reverse step and halves the zoom from 4 to 2.
    view.OnRButtonDown(0, QPoint(300, 50));
    EXPECT_EQ(view.m_pDrawLPF->m_iZoom, 2);
}

// The control is left on its starting view, which shows the Black line scanned here; 1000 pixels
// over 500 columns make two pixels per column.
TEST_F(JigViews, TheReadoutFollowsThePointerIsMinusOneOutsideAndStaysAfterTheMouseLeaves)
{
    Scan(kJigBlack, 1000, [](int x, int) { return x % 256; });
    CA2CISJigTestControl view;
    view.m_pTest = &m_jig;
    Host(view, 500, 100);
    struct Case {
        QPoint point;
        bool inside;
    };
    // The lower edge is inclusive: y 100 still counts as inside a control 100 rows high, and 101
    // is the first row outside. Each inside point has an x that is a valid column.
    for (const Case& c : {Case{{0, 0}, true}, Case{{250, 50}, true}, Case{{499, 100}, true}, Case{{-1, 50}, false},
                          Case{{250, -1}, false}, Case{{250, 101}, false}, Case{{502, 50}, false}}) {
        m_recording.texts.Clear();
        view.OnMouseMove(0, c.point);
        // The column index is read for inside points only, so the x values of -1 and 502 never
        // reach the array.
        const int expected =
            c.inside ? view.m_pDrawLPF->m_pColumnIndex[static_cast<size_t>(c.point.x())] : -1;
        EXPECT_EQ(view.m_iMousePixel, expected) << c.point.x() << "," << c.point.y();
        const std::vector<std::string> texts = m_recording.texts.Texts();
        if (c.inside) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], std::to_string(expected));
            const auto* drawn = m_recording.texts.Find(texts[0]);
            // The number is centred on the middle of the control, 500 / 2, and not on the pointer.
            EXPECT_EQ(drawn->x, 250);
            EXPECT_EQ(drawn->y, 1);
            EXPECT_EQ(drawn->align, qln::controls::TA_CENTER | qln::controls::TA_TOP);
        } else {
            EXPECT_TRUE(texts.empty());
        }
    }
    view.OnMouseMove(0, QPoint(123, 40));
    const int kept = view.m_iMousePixel;
    ASSERT_GE(kept, 0);
    // The window system's leave reaches the hook, which keeps the readout.
    QEvent leave(QEvent::Leave);
    // sendEvent delivers the event before it returns, so the leave has been handled by the time
    // the view is redrawn.
    QCoreApplication::sendEvent(&view, &leave);
    view.Redraw();
    EXPECT_EQ(view.m_iMousePixel, kept);
    EXPECT_NE(m_recording.texts.Find(std::to_string(kept)), nullptr);
}

// Camera i's symbol: how many pixels of the tick's green and the cross's red
// lie around (60, 37 + 20 i).
std::pair<int, int> Symbol(const QImage& image, int x, int y)
{
    // For y 37 the window covers rows 21 to 47, and for the next camera at 57 it covers rows 41 to
    // 67. The windows overlap, so the tests that expect none of the other colour also need each
    // symbol to stay out of its neighbour's window.
    int green = 0, red = 0;
    for (int dy = -16; dy <= 10; ++dy)
        for (int dx = -16; dx <= 14; ++dx) {
            // QImage::pixel must not be called with a position outside the image, so a window that
            // hangs over the edge is clipped here.
            if (x + dx < 0 || y + dy < 0 || x + dx >= image.width() || y + dy >= image.height())
                continue;
            // The mask removes the alpha byte. What remains must equal the pure colour, so blended
            // edge pixels count for neither symbol.
            const QRgb p = image.pixel(x + dx, y + dy) & 0xFFFFFF;
            green += p == (qRgb(0, 255, 0) & 0xFFFFFF);
            red += p == (qRgb(255, 0, 0) & 0xFFFFFF);
        }
    return {green, red};
}

// Adds the host's parameter and result records to the fixture. Tests write MTF values straight
// into the results and so choose which camera passes, without running an analysis.
class JigResultView : public JigViews {
protected:
    // The base set-up comes first, then the records are linked to m_jig. The limit of 0.5 is what
    // the result lines print as "( 50.0% )".
    void SetUp() override
    {
        JigViews::SetUp();
        m_jig.m_pHostParameters = &m_host;
        m_jig.m_pHostResults = &m_results;
        m_results.Reset();
        m_host.LimitMtf = 0.5;
    }
    // Creating the focus test object is enough for the view to treat the focus step as done: it
    // then lists the cameras and copies their values. No scan or measurement runs here.
    void Measured() { m_jig.m_pFocusTest = std::make_unique<CFocusTest>(&m_s, &m_jig.m_ContScan); }
    // Values are fractions, so 0.61 is shown as 61.0%. The camera number goes straight into the
    // array and must be within the record.
    void Mtf(int camera, double red, double green, double blue)
    {
        m_results.MTF_Min[camera][0] = red;
        m_results.MTF_Min[camera][1] = green;
        m_results.MTF_Min[camera][2] = blue;
    }
    // m_jig refers to this record through a pointer set in SetUp. A test that makes its own test
    // object has to set that pointer itself.
    CResults_Focus m_results;
};

TEST_F(JigResultView, BeforeTheFocusStepOnlyDoneAndTheNextCisLinesOfAOneCameraModule)
{
    const std::string next1 = "To test another CIS:";
    const std::string next2 = "Please insert white paper. Then press 'Continue' button.";
    struct Case {
        int cameras;
        int step;
        bool dust;
        std::vector<std::string> texts;
        int y;  // of the first next-CIS line
    };
    // The two lines about the next module need both a single camera and step 5; the first two
    // cases each miss one of these. Dust detection pushes the lines down by 20 rows, from 84 to
    // 104.
    for (const Case& c : {Case{1, 4, false, {"Done:"}, 0}, Case{2, 5, false, {"Done:"}, 0},
                          Case{1, 5, false, {"Done:", next1, next2}, 84},
                          Case{1, 5, true, {"Done:", next1, next2}, 104}}) {
        Cameras(c.cameras, 100);
        m_jig.m_iStep = c.step;
        m_jig.m_bDetectDust = c.dust;
        CA2CISJigResult_Control view;
        view.m_pTest = &m_jig;
        m_recording.texts.Clear();
        Host(view, 420, 200);
        EXPECT_EQ(m_recording.texts.Texts(), c.texts) << c.cameras << " " << c.step;
        // A y of 0 marks the cases without these lines, where Find has nothing to return and must
        // not be dereferenced.
        if (c.y > 0) {
            EXPECT_EQ(m_recording.texts.Find(next1)->y, c.y);
            EXPECT_EQ(m_recording.texts.Find(next2)->y, c.y + 20);
        }
        const auto* done = m_recording.texts.Find("Done:");
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->face, "Microsoft Sans Serif");
        EXPECT_EQ(done->fontHeight, 20);
    }
}

// Camera A stays above the limit of 0.5 in all colours, while camera B misses it in green alone,
// with 0.45. One dust maximum serves both cameras, so their dust lines and symbols agree.
TEST_F(JigResultView, SymbolsFollowTheMtfCheckAndTheDustLimitAndADustMaximumOfZeroWasNotPerformed)
{
    Cameras(2, 100);
    Measured();
    m_jig.m_bDetectDust = true;
    Mtf(0, 0.61, 0.62, 0.63);
    Mtf(1, 0.71, 0.45, 0.73);
    struct Case {
        double dustMax;
        int limit;
        bool onlyGreen;
        bool dustOk;
    };
    // Exactly 20.0 against a limit of 20 still passes; the dust has to exceed the limit to fail. A
    // maximum of 0.0 stands for a test that was not run, so the dustOk of that case is not looked
    // at.
    for (const Case& c : {Case{0.0, 20, false, true}, Case{15.25, 20, false, true}, Case{20.0, 20, false, true},
                          Case{25.0, 20, false, false}, Case{25.0, 20, true, false}}) {
        m_jig.m_dDustMax = c.dustMax;
        m_jig.m_iDetectDustLimit = c.limit;
        m_host.OnlyUseGreen = c.onlyGreen;
        CCISFocusResult_Control view;
        view.m_pTest = &m_jig;
        m_recording.texts.Clear();
        Host(view, 420, 200);
        // Normally a camera shows its lowest colour, 61.0 for A. With green alone it shows 62.0. B
        // reads 45.0 either way, because green is its lowest colour.
        std::vector<std::string> expected = {"Done:", "Focus",
                                             c.onlyGreen ? "Camera A 62.0% ( 50.0% )" : "Camera A 61.0% ( 50.0% )",
                                             "Camera B 45.0% ( 50.0% )", "Dust"};
        for (const char letter : {'A', 'B'}) {
            char line[80];
            // Comparing with 0.0 exactly is fine because the value is the literal from the table.
            // The other lines are formatted at run time, which leaves the rounding of 15.25,
            // halfway between two printed values, to the library.
            if (c.dustMax == 0.0)
                std::snprintf(line, sizeof line, "Camera %c Test not performed.", letter);
            else
                std::snprintf(line, sizeof line, "Camera %c %3.1f    ( %3.1f )", letter, c.dustMax, 20.0);
            expected.push_back(line);
        }
        EXPECT_EQ(m_recording.texts.Texts(), expected) << c.dustMax;
        EXPECT_EQ(m_recording.texts.Find(expected[2])->x, 80);
        EXPECT_EQ(m_recording.texts.Find(expected[2])->y, 24);
        // The dust block moves down by 20 rows per camera. With two cameras its first symbol is
        // centred at 40 + 57 = 97, and its text starts 13 rows higher at 84, just as the focus
        // text at 24 belongs to the symbol at 37.
        EXPECT_EQ(m_recording.texts.Find(expected[5])->y, 20 * 2 + 57 - 13);
        const QImage& image = *view.CachedImage();
        // MTF: camera A passes (tick), camera B fails (cross).
        for (int i = 0; i < 2; ++i) {
            const auto [green, red] = Symbol(image, 60, 37 + 20 * i);
            const bool ok = m_jig.IsCameraMtfOk(i);
            EXPECT_EQ(ok, i == 0);
            // More than 10 pixels of the right colour prove that a symbol was drawn, without
            // fixing its exact shape.
            EXPECT_GT(ok ? green : red, 10) << i;
            EXPECT_EQ(ok ? red : green, 0) << i;
        }
        for (int i = 0; i < 2; ++i) {
            const auto [green, red] = Symbol(image, 60, 20 * 2 + 57 + 20 * i);
            if (c.dustMax == 0.0) {
                EXPECT_EQ(green + red, 0) << "no symbol for a test not performed";
            } else {
                EXPECT_GT(c.dustOk ? green : red, 10) << c.dustMax;
                EXPECT_EQ(c.dustOk ? red : green, 0) << c.dustMax;
            }
        }
    }
}

// Follows one view through a series of repaints. Text set by hand between the steps acts as a
// marker: if it survives, nothing was copied.
TEST_F(JigResultView, TheClipboardGetsCameraAsValuesOncePerResult)
{
    Cameras(1, 100);
    Mtf(0, 0.61234, 0.5, 0.98765);
    QGuiApplication::clipboard()->setText("before");
    CA2CISJigResult_Control view;
    view.m_pTest = &m_jig;
    Host(view, 420, 200);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before") << "no result yet";
    Measured();
    view.Redraw();
    // Red, green and blue come in that order with four decimals, separated by tabs and followed by
    // one space.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "0.6123\t0.5000\t0.9877 ");
    // The operator copies something else: repaints and clicks leave it.
    QGuiApplication::clipboard()->setText("theirs");
    // The values and the test object are the same as at the last copy, so neither this repaint nor
    // the click may copy again.
    view.Redraw();
    view.OnLButtonDown(0, QPoint(5, 5));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "theirs");
    // The next module's values replace it; so does a new test object.
    Mtf(0, 0.7, 0.7, 0.7);
    view.Redraw();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "0.7000\t0.7000\t0.7000 ");
    QGuiApplication::clipboard()->setText("theirs");
    // This object shares the results record and therefore has the same three values. A copy must
    // still happen, which shows that a change of test object counts as a new result by itself.
    CCIS_FocusTestJig_Test next;
    next.m_pScanner = &m_s;
    next.m_pHostResults = &m_results;
    next.m_pFocusTest = std::make_unique<CFocusTest>(&m_s, &next.m_ContScan);
    view.m_pTest = &next;
    view.Redraw();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "0.7000\t0.7000\t0.7000 ");
    // Switched off by the dialog: nothing drawn, nothing copied.
    QGuiApplication::clipboard()->setText("theirs");
    // Going back to m_jig also keeps the view from pointing at next, which is destroyed before the
    // view when the test ends.
    view.m_pTest = &m_jig;
    // New values together with a changed test object would normally cause a copy, so an untouched
    // clipboard is due to the painting being switched off.
    Mtf(0, 0.1, 0.1, 0.1);
    view.m_bPaintEnabled = false;
    m_recording.texts.Clear();
    view.Redraw();
    EXPECT_TRUE(m_recording.texts.Texts().empty());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "theirs");
}

TEST_F(JigViews, PatchKindsWhiteStripesBlackAndCaptionOnly)
{
    struct Case {
        int kind;
        // The colour of column x below the caption.
        std::function<QRgb(int)> column;
    };
    // This control is drawn just to learn the background colour, which the kinds without a patch
    // must show below the caption.
    CPatch_Control probe;
    Host(probe, 60, 56);
    const QRgb face = Face(probe);
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    // Kind 2 repeats every 4 columns: 0 and 1 are black, 2 and 3 are white. Kinds 5 and 0 leave
    // the background as it is.
    for (const Case& c : {Case{1, [&](int) { return white; }}, Case{2, [&](int x) { return x % 4 < 2 ? black : white; }},
                          Case{4, [&](int) { return black; }}, Case{5, [&](int) { return face; }},
                          Case{0, [&](int) { return face; }}}) {
        CPatch_Control view;
        view.m_iPatchKind = c.kind;
        m_recording.texts.Clear();
        Host(view, 60, 56);
        EXPECT_EQ(m_recording.texts.Texts(), std::vector<std::string>{"Patch to use:"});
        EXPECT_EQ(m_recording.texts.Find("Patch to use:")->x, 30);
        EXPECT_EQ(m_recording.texts.Find("Patch to use:")->y, 1);
        const QImage& image = *view.CachedImage();
        // Wrong pixels are counted and checked once per kind, so a broken pattern gives one
        // message rather than one for each pixel.
        int wrong = 0;
        // The first 20 rows are left to the caption, whose pixels depend on the font.
        for (int y = 20; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                wrong += (image.pixel(x, y) & 0xFFFFFF) != (c.column(x) & 0xFFFFFF);
        EXPECT_EQ(wrong, 0) << "kind " << c.kind;
    }
}

// ---- The pictures ------------------------------------------------------------

class JigViewPictures : public JigResultView {
protected:
    // Two cameras of 300 pixels: Black about 20, White about 220, a focus
    // pattern of period 6 and the dust references with one particle at
    // pixel 400.
    void Fill()
    {
        // The layout and ranges must stand before the first scan, and the folders before the
        // analyses. AnalyseFocus runs once the Black, White and Focus lines are stored, and the
        // dust passes come after the reference without light.
        Cameras(2, 300);
        SetRanges({{10, 290}, {10, 290}});
        TakeCalculationLists();
        m_jig.m_LogFolder = m_root.sub("");
        m_host.OutputFolder = m_root.sub("");
        auto scan = [&](int type, const std::function<int(int, int, int)>& value) {
            // The width of 600 matches two cameras of 300 pixels. Unlike Scan, this passes the row
            // on to value as well.
            Picture(600, 24, 2, value);
            ASSERT_EQ(m_jig.ProcessScan(type, 0), 0u) << type;
        };
        // Black runs from 18 to 22. White starts at 200, 210 and 220 for the three colours and
        // rises by up to 9 within each 50 pixels, so the references are not flat.
        scan(kJigBlack, [](int x, int, int k) { return 18 + (x + k) % 5; });
        scan(kJigWhite, [](int x, int, int k) { return 200 + k * 10 + (x % 50) / 5; });
        scan(kJigFocus, [](int x, int, int) { return x % 6 < 3 ? 200 : 40; });
        m_results.Reset();
        ASSERT_EQ(m_jig.AnalyseFocus(), 0u);
        // The pattern must clear the limit of 0.5 set by the fixture, since later tests place
        // their own limits around this measured value.
        ASSERT_GT(m_jig.m_FocusCheck.m_dMinMtf, 0.5);
        scan(kJigBlackWithoutLight, [](int, int, int) { return 30; });
        for (int pass = 0; pass < m_jig.m_iDustRepeatScans; ++pass) {
            // The particle adds 20 to the second colour alone, at one pixel. Pixel 400 belongs to
            // the second camera, as its pixel 100.
            scan(kJigBlackWithLight, [](int x, int, int k) { return 30 + (x == 400 && k == 1 ? 20 : 0); });
            m_jig.AnalyseDust();
        }
        ColourScan();
    }
};

TEST_F(JigViewPictures, ProfileViewsZeroThreeAndNineLookAsApproved)
{
    // The wrapper ends the test if an assertion inside Fill fails; otherwise the pictures would be
    // compared on half-filled data.
    ASSERT_NO_FATAL_FAILURE(Fill());
    ASSERT_TRUE(m_jig.m_pFocusTest);
    ASSERT_EQ(m_jig.m_iDustPass, m_jig.m_iDustRepeatScans);
    for (const int view : {kJigBlack, kJigFocusAdjusted, kJigBlackWithLight}) {
        CA2CISJigTestControl control;
        control.m_pTest = &m_jig;
        control.SetView(view);
        m_recording.texts.Clear();
        Host(control, 300, 90);
        const std::vector<std::string> texts = m_recording.texts.Texts();
        if (view == kJigBlackWithLight) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], jigviews::Printf("Max Dust : %.1f", m_jig.m_dDustMax));
            // Recorded text colours have red in the lowest byte, so 0x0000FF is red here, whereas
            // the pixels read from an image have red in the highest of the three.
            EXPECT_EQ(m_recording.texts.Find(texts[0])->colour,
                      m_jig.m_dDustMax > m_jig.m_iDetectDustLimit ? 0x0000FFu : 0u);
        } else if (view == kJigFocusAdjusted) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], jigviews::Printf("MTF : %.1f%%", m_jig.m_FocusCheck.m_dMinMtf * 100));
        } else {
            EXPECT_TRUE(texts.empty());
        }
        // Only the texts may differ with the machine's fonts.
        jigviews::ExpectApproved(control, "profile_view_" + std::to_string(view), texts.empty() ? 0 : 300);
    }
}

TEST_F(JigViewPictures, TheMtfTextAndTheMaxDustAreRedWhenTheirLimitsAreMissed)
{
    ASSERT_NO_FATAL_FAILURE(Fill());
    struct Case {
        int view;
        double mtfLimit;
        int dustLimit;
        bool red;
    };
    const double mtf = m_jig.m_FocusCheck.m_dMinMtf;
    const double dust = m_jig.m_dDustMax;
    // Keeps the lower of the two whole-number limits built from this value at 1 or more.
    ASSERT_GT(dust, 2.0);
    // An MTF equal to its limit still passes, and 0.01 short of it turns the text red. The dust
    // limits are whole numbers around the measured maximum: a maximum of 9.6 would be tried
    // against 8 and 10.
    for (const Case& c : {Case{kJigFocusAdjusted, mtf + 0.01, 20, true}, Case{kJigFocusAdjusted, mtf, 20, false},
                          Case{kJigBlackWithLight, 0.5, static_cast<int>(dust) - 1, true},
                          Case{kJigBlackWithLight, 0.5, static_cast<int>(dust) + 1, false}}) {
        m_host.LimitMtf = c.mtfLimit;
        m_jig.m_iDetectDustLimit = c.dustLimit;
        CCISFocusTestJigControl control;
        control.m_pTest = &m_jig;
        control.SetView(c.view);
        m_recording.texts.Clear();
        Host(control, 300, 90);
        ASSERT_EQ(m_recording.texts.texts.size(), 1u);
        EXPECT_EQ(m_recording.texts.texts[0].colour, c.red ? 0x0000FFu : 0u) << c.view << " " << c.mtfLimit;
        EXPECT_EQ(m_recording.texts.texts[0].x, 5);
        EXPECT_EQ(m_recording.texts.texts[0].y, 5);
    }
}

TEST_F(JigViewPictures, MarksTakeTheColourOfTheirCodeAndOnlyAfterTheLastDustPass)
{
    ASSERT_NO_FATAL_FAILURE(Fill());
    // One code every 60 pixels of the 600-pixel line, 5 pixels per column.
    struct Case {
        uint8_t code;
        QRgb colour;
    };
    // Codes 1, 3, 4, 5 and 6 have colours of their own. 2, 7 and 200 share green, which shows that
    // the view falls back to it even for a code far outside the usual ones.
    const Case cases[] = {{1, qRgb(255, 0, 0)},   {3, qRgb(0, 0, 255)},   {4, qRgb(255, 0, 255)},
                          {5, qRgb(0, 255, 255)}, {6, qRgb(255, 255, 0)}, {2, qRgb(0, 255, 0)},
                          {7, qRgb(0, 255, 0)},   {200, qRgb(0, 255, 0)}};
    // The length is asserted first because the fill and the writes below go through a raw pointer
    // that knows no bounds.
    ASSERT_EQ(m_jig.MaskLength(), 600);
    // Clears the marks left by the dust analysis, so that each mark found comes from the table.
    std::fill_n(m_jig.m_pMask.get(), 600, uint8_t{0});
    for (size_t i = 0; i < std::size(cases); ++i)
        m_jig.m_pMask[60 * (i + 1)] = cases[i].code;
    for (const bool lastPass : {true, false}) {
        // One pass short of the full number is enough to hide every mark, although the mask itself
        // is unchanged.
        m_jig.m_iDustPass = lastPass ? m_jig.m_iDustRepeatScans : m_jig.m_iDustRepeatScans - 1;
        CA2CISJigTestControl control;
        control.m_pTest = &m_jig;
        control.SetView(kJigBlackWithLight);
        Host(control, 120, 90);
        const QImage& image = *control.CachedImage();
        for (size_t i = 0; i < std::size(cases); ++i) {
            // Pixel 60 falls into column 12 and pixel 480 into column 96. One column either side
            // is accepted, since a mark can show in the column next to its own.
            const int column = static_cast<int>(60 * (i + 1)) / 5;
            bool found = false;
            for (int x = column - 1; x <= column + 1; ++x)
                found = found || (image.pixel(x, 45) & 0xFFFFFF) == (cases[i].colour & 0xFFFFFF);
            EXPECT_EQ(found, lastPass) << int(cases[i].code);
        }
    }
}

TEST_F(JigViewPictures, ResultViewsOfAPassingAndAFailingCameraAndThePatchKindsLookAsApproved)
{
    ASSERT_NO_FATAL_FAILURE(Fill());
    m_jig.m_bDetectDust = true;
    m_jig.m_iDetectDustLimit = 50;
    Mtf(0, 0.8, 0.8, 0.8);
    // Red at 0.3 misses the limit of 0.5, which fails camera B although its other colours pass.
    // These values replace those that AnalyseFocus stored.
    Mtf(1, 0.3, 0.8, 0.8);
    CA2CISJigResult_Control result;
    result.m_pTest = &m_jig;
    Host(result, 400, 160);
    jigviews::ExpectApproved(result, "result_view", 900);
    for (const int kind : {1, 2, 4}) {
        CPatch_Control patch;
        patch.m_iPatchKind = kind;
        Host(patch, 120, 60);
        jigviews::ExpectApproved(patch, "patch_view_" + std::to_string(kind), 200);
    }
}

// ---- Bad input -------------------------------------------------------------

TEST_F(JigViews, WithoutLineDataOrWithAViewOutsideTheSixTheProfileDrawsItsFrameOnly)
{
    Scan(kJigWhite, 120, [](int x, int) { return x; });
    struct Case {
        const char* what;
        std::function<void(CCisJigTest&, CJigProfileControl&)> set;
    };
    CA2CISJigTest_Test empty;
    for (const Case& c : {
             Case{"no test object", [](CCisJigTest&, CJigProfileControl& v) { v.m_pTest = nullptr; }},
             Case{"no line data of the view", [&](CCisJigTest&, CJigProfileControl& v) {
                      v.m_pTest = &empty;
                      v.SetView(kJigBlackWithLight);
                  }},
             Case{"view 7", [](CCisJigTest&, CJigProfileControl& v) { v.SetView(7); }},
             Case{"view -1", [](CCisJigTest&, CJigProfileControl& v) { v.SetView(-1); }},
             Case{"view 10", [](CCisJigTest&, CJigProfileControl& v) { v.SetView(10); }},
             Case{"view 1 000 000", [](CCisJigTest&, CJigProfileControl& v) { v.SetView(1000000); }},
             Case{"a line length past its arrays", [](CCisJigTest& t, CJigProfileControl& v) {
                      // Claims 1048576 pixels for a line whose arrays hold 120. The view has to go
                      // by the arrays and not by this number.
                      t.m_LineLength[kJigWhite] = 1 << 20;
                      v.SetView(kJigWhite);
                  }},
         }) {
        CA2CISJigTestControl view;
        view.m_pTest = &m_jig;
        c.set(m_jig, view);
        m_recording.texts.Clear();
        Host(view, 200, 60);
        // The pointer and the clicks use the column index too, so they must cope with a view that
        // has no curve.
        view.OnMouseMove(0, QPoint(100, 30));
        view.OnLButtonDown(0, QPoint(100, 30));
        view.OnRButtonDown(0, QPoint(100, 30));
        const QImage& image = *view.CachedImage();
        // The black frame around the white area.
        for (const QPoint p : {QPoint(0, 30), QPoint(199, 30), QPoint(100, 0), QPoint(100, 59)})
            EXPECT_EQ(image.pixel(p) & 0xFFFFFF, 0u) << c.what;
        // This case still has real data behind its wrong length, so a curve is drawn. The others
        // must leave the inside of the frame empty. The text has to match the case's name in the
        // table.
        const bool curve = std::string(c.what) == "a line length past its arrays";
        int black = 0;
        for (int y = 1; y < 59; ++y)
            for (int x = 1; x < 199; ++x)
                black += (image.pixel(x, y) & 0xFFFFFF) == 0;
        EXPECT_EQ(black > 0, curve) << c.what;
        // All cases share m_jig, so the length is put back before the next one.
        m_jig.m_LineLength[kJigWhite] = 120;
    }
}

TEST_F(JigViews, AMaskAndDustPeaksShorterThanTheLineAreReadOnlyAsFarAsTheyGo)
{
    // The White line is narrower: the dust pass works on its 100 pixels
    // while the Black with Light line holds 200.
    Cameras(1, 100);
    // The range ends, 5 and 95, are where the marks are expected further down.
    SetRanges({{5, 95}});
    Scan(kJigBlack, 200, [](int, int) { return 20; });
    Scan(kJigWhite, 100, [](int, int) { return 220; });
    Scan(kJigBlackWithoutLight, 200, [](int, int) { return 30; });
    Scan(kJigBlackWithLight, 200, [](int x, int) { return x == 50 ? 60 : 30; });
    // With one repeat, the first pass is also the last, which is when the view starts to show the
    // marks.
    m_jig.m_iDustRepeatScans = 1;
    m_jig.AnalyseDust();
    ASSERT_EQ(m_jig.MaskLength(), 100);
    ASSERT_EQ(m_jig.DustLength(), 100);
    ASSERT_EQ(m_jig.m_LineLength[kJigBlackWithLight], 200);
    CA2CISJigTestControl view;
    view.m_pTest = &m_jig;
    view.SetView(kJigBlackWithLight);
    Host(view, 200, 60);
    const QImage& image = *view.CachedImage();
    // A column's share reaches to the next pixel: the marks at 5 and 95
    // show in the columns 4 and 5, 94 and 95; the peak at 50.
    std::vector<int> marked;
    for (int x = 1; x < 199; ++x)
        if ((image.pixel(x, 30) & 0xFFFFFF) == (qRgb(0, 255, 255) & 0xFFFFFF))
            marked.push_back(x);
    // The line of 200 pixels maps one to one onto 200 columns. An exact list also proves that
    // nothing is marked from column 100 on, where the mask has ended.
    EXPECT_EQ(marked, (std::vector<int>{4, 5, 94, 95}));
    // The difference of 30 at pixel 50 gives a peak cut to 255, whose level lies on the top row,
    // so the curve's grey replaces the frame's black there.
    EXPECT_EQ(image.pixel(50, 0) & 0xFFFFFF, qRgb(0x7F, 0x7F, 0x7F) & 0xFFFFFF) << "the peak at the top";
}

TEST_F(JigResultView, AMissingHostRecordOrScannerFailsTheCamerasAndCopiesNothing)
{
    Cameras(2, 100);
    Measured();
    QGuiApplication::clipboard()->setText("theirs");
    m_jig.m_pHostResults = nullptr;
    m_jig.m_pHostParameters = nullptr;
    CA2CISJigResult_Control view;
    view.m_pTest = &m_jig;
    Host(view, 420, 200);
    // Without a results record each camera reads -100.0% and fails. The limit still prints as
    // 50.0%, although the parameter record that normally supplies it is gone.
    EXPECT_EQ(m_recording.texts.Texts(), (std::vector<std::string>{"Done:", "Focus", "Camera A -100.0% ( 50.0% )",
                                                                     "Camera B -100.0% ( 50.0% )"}));
    const auto [green, red] = Symbol(*view.CachedImage(), 60, 37);
    EXPECT_EQ(green, 0);
    EXPECT_GT(red, 10);
    // The focus step counts as done here, so it is the absence of results that prevents the copy.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "theirs");
    // Without a scanner no camera is listed.
    m_jig.m_pScanner = nullptr;
    m_recording.texts.Clear();
    view.Redraw();
    EXPECT_EQ(m_recording.texts.Texts(), (std::vector<std::string>{"Done:", "Focus"}));
}

TEST_F(JigResultView, AZeroWidthControlDrawsNothingAndReadsNothing)
{
    Scan(kJigWhite, 120, [](int x, int) { return x; });
    Measured();
    CA2CISJigTestControl profile;
    CA2CISJigResult_Control result;
    CPatch_Control patch;
    patch.m_iPatchKind = 2;
    profile.m_pTest = &m_jig;
    result.m_pTest = &m_jig;
    profile.SetView(kJigWhite);
    for (qln::controls::CBasicTestControl* control :
         std::initializer_list<qln::controls::CBasicTestControl*>{&profile, &result, &patch}) {
        // The width is zero but the height is not, so code that checks the height alone would go
        // on to draw.
        control->resize(0, 41);
        control->InitControl();
        EXPECT_EQ(control->CachedImage(), nullptr);
        control->OnMouseMove(0, QPoint(0, 10));
        control->OnLButtonDown(0, QPoint(0, 10));
        // Straight into a picture as well: a zero width draws no column.
        QImage image(4, 40, QImage::Format_RGB32);
        image.fill(qRgb(1, 2, 3));
        {
            // The inner block ends the painter before its image is destroyed, as Qt requires.
            QPainter painter(&image);
            qln::controls::BeginGdiState(painter);
            // Having nothing to draw is not an error, so DrawTest still reports success.
            EXPECT_TRUE(control->DrawTest(&painter, 0, 40));
        }
    }
    // No column exists under the pointer, so the readout keeps its value for outside.
    EXPECT_EQ(profile.m_iMousePixel, -1);
}

}  // namespace
}  // namespace jigtest
