// The scan-line positioning and mirror carriage viewers: their plots read
// from the cached picture and the texts they drew, over files written here
// in the two formats the measurement object reads.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPrinter>
#include <QPushButton>
#include <QSlider>
#include <QtTest/QTest>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ViewerDialogSeams.h"
#include "ViewerTestSupport.h"
#include "camera/SidetrimCCD.h"
#include "camera/views/LightPathViews.h"
#include "controls/Gdi.h"
#include "controls/Printing.h"
#include "environment/PathHelpers.h"
#include "operator/FileDialogs.h"
#include "qln_test_root.h"
#include "viewer/ResultFile.h"
#include "viewer/dialogs/A2CcdResultDlgs.h"
#include "viewer/dialogs/ViewerDlg.h"

using qln::camera::views::CAdjustCenterCCD_Control;
using qln::camera::views::CVerticalCameraVerification_Control;
using qln::controls::CDrawRecorder;
using qln::viewer::CAdjustCenterCCD_Dialog;
using qln::viewer::CVerticalCameraVerification_Dialog;

namespace {

// Files built from text are read by CSidetrimCCD, drawn by the two plot controls or their dialogs,
// and judged by the pixels of the cached picture and the texts caught by a draw recorder. The
// fixture gives each test its own program folder, where a factory ini decides which boxes the
// dialogs show. Plot tests read a file, hand the object to a control of fixed size and call
// Redraw; dialog tests show the dialog and wait for its load timer. The remembered rows, the
// recorder and the dialog seams are shared state, so they are reset or put back around their use.
constexpr int kW = 600, kH = 400;
// Frame of the plot: left edge 60, top 40, bottom 360 and middle row 200 for a plot of 600 by 400.
// The positions probed below are derived from these.
constexpr int L = kW / 10, T = kH / 10, B = kH - kH / 10, M = kH / 2;

// The mask drops the alpha byte, so a pixel compares equal to the plain RGB constants below.
QRgb Px(const qln::controls::CBasicTestControl& c, int x, int y) { return c.CachedImage()->pixel(x, y) & 0xFFFFFF; }
constexpr QRgb kRedPx = 0xFF0000, kGreenPx = 0x00FF00, kGreyPx = 0x7F7F7F, kCyanPx = 0x00FFFF, kMagentaPx = 0xFF00FF;

// The right and bottom bounds are exclusive, so neighbouring areas share no pixel.
bool AnyPixel(const qln::controls::CBasicTestControl& c, QRgb colour, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (Px(c, x, y) == colour)
                return true;
    return false;
}

// A scan-line positioning file: the colour lines and the 400 pixel lines.
std::string ScanLineFile(double leftBlue, double rightBlue, const std::string& tag = "[Scan-Line Positioning]")
{
    std::ostringstream out;
    out << tag << "\nScanner = A2\nBEGIN_DATA\nm_Pic.m_iWidth 400\nm_Pic.m_iHeight 1\nm_Pic.m_PicData 3\n";
    // Red lies one pixel above blue on both sides and green equals blue. ScanLineFile(9, 4) thus
    // gives red 10 and 5, green and blue 9 and 4.
    out << "Red:  \t" << leftBlue + 1 << "\t" << rightBlue + 1 << "\n";
    out << "Green:\t" << leftBlue << "\t" << rightBlue << "\n";
    out << "Blue: \t" << leftBlue << "\t" << rightBlue << "\n";
    out << "No\tLeft\tRed\tGreen\tBlue\tRight\tRed\tGreen\tBlue\n";
    // Levels are flat over the width, so a profile is a level line whose row can be computed. The
    // doubled tabs leave the Left and Right columns empty.
    for (int x = 0; x < 400; ++x)
        out << x << "\t\t" << 200 << "\t" << 190 << "\t" << 180 << "\t\t" << 100 << "\t" << 110 << "\t" << 120 << "\n";
    out << "END_DATA\n";
    return out.str();
}

// A mirror carriage file of version 2: blue rear and front rise from 0 to
// spread over the rows (red and green 12 and 24 above).
std::string CarriageFile(int rows, double rearSpread, double frontSpread, const std::string& heightText = "")
{
    std::ostringstream out;
    // A given heightText replaces the height in the header while the number of rows written stays
    // the same, which lets a file announce a height it doesn't have.
    out << "[Mirror Carriage Adjustment]\nBEGIN_DATA\nVersion 2\nm_Pic.m_iWidth 400\nm_Pic.m_iHeight "
        << (heightText.empty() ? std::to_string(rows) : heightText) << "\nm_Pic.m_PicData 3\n";
    out << "Red:\tL\tR\tGreen:\tL\tR\tBlue:\tL\tR\n";
    char line[512];
    for (int y = 0; y < rows; ++y) {
        // Runs from 0 in the first row to 1 in the last; a single row gets 0, as the division
        // would be by zero.
        const double t = rows > 1 ? static_cast<double>(y) / (rows - 1) : 0;
        const double rb = rearSpread * t, fb = frontSpread * t;
        // Two decimals are enough to tell a spread of 10.00 from 10.01, on which the limit test
        // depends. A negative spread makes the values fall instead of rise.
        std::snprintf(line, sizeof line, "%d\t%.2f\t%.2f\t\t%.2f\t%.2f\t\t%.2f\t%.2f\t", y, rb + 24, fb + 24, rb + 12,
                      fb + 12, rb, fb);
        out << line;
        for (int c = 0; c < 3; ++c)
            out << "\t100.00\t 90.00\t\t300.00\t290.00\t";
        out << "\n";
    }
    out << "END_DATA\n";
    return out.str();
}

// Binary mode keeps the line ends as written. The temporary stream closes at the end of the
// statement, so the file is complete when the function returns.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Common ground of the tests: a private program folder without a factory ini, a recorder for drawn
// texts, and helpers that write files and size a control.
class A2Ccd : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)viewertest::App();
        m_program = m_root.sub("prog/");
        std::filesystem::create_directories(m_program);
        // Set before any dialog exists, as the ini in this folder decides what a dialog shows.
        SetProgramFolderForTesting(m_program);
        m_previous = qln::controls::SetDrawRecorder(&m_rec);
        // These rows are static and outlive each control, so a test would otherwise find those of
        // the test before it.
        for (int c = 0; c < 3; ++c)
            CAdjustCenterCCD_Control::s_iRememberedLeftY[c] = CAdjustCenterCCD_Control::s_iRememberedRightY[c] = 0;
    }
    // The recorder is a member of the fixture, so drawing must be turned away from it before it is
    // destroyed.
    void TearDown() override { qln::controls::SetDrawRecorder(m_previous); }
    // The ini stays for the rest of the test, which is why the loops over factory run the case
    // without it first.
    void Factory() { Write(m_program + "Fct_Kaldor6.ini", "[SETUP]\n"); }
    // Writes into the test's own root and returns the full path; a name used again overwrites the
    // earlier file.
    std::string File(const std::string& name, const std::string& text)
    {
        const std::string path = m_root.sub(name);
        Write(path, text);
        return path;
    }
    template <class C>
    void Init(C& c)
    {
        // The control reports one pixel less than the widget's size in each direction, hence the
        // added 1 for a plot of exactly 600 by 400.
        c.resize(kW + 1, kH + 1);
        c.InitControl();
        ASSERT_EQ(c.GetWidth(), kW);
        ASSERT_EQ(c.GetHeight(), kH);
    }
    // The recorder gathers texts until it is cleared, so a test that asks about one Redraw clears
    // it first.
    bool Drew(const std::string& text) const { return m_rec.Find(text) != nullptr; }

    plat::testing::TempRoot m_root;
    std::string m_program;
    CDrawRecorder m_rec;
    CDrawRecorder* m_previous = nullptr;
};

// ------------------------------------------------------------ dispatch

TEST_F(A2Ccd, BothTagsOfEachKindOpenTheirViewer)
{
    const struct {
        const char* tag;
        qln::viewer::ResultFileKind kind;
    } cases[] = {
        {"[Scan-Line Positioning]", qln::viewer::ResultFileKind::AdjustCenterCcd},
        {"[Adjust Center CCD]", qln::viewer::ResultFileKind::AdjustCenterCcd},
        {"[Mirror Carriage Adjustment]", qln::viewer::ResultFileKind::VerticalCameraVerification},
        {"[Vertical Camera Verification]", qln::viewer::ResultFileKind::VerticalCameraVerification},
    };
    qln::viewer::ViewerRegistry registry;
    qln::viewer::RegisterA2CcdResultDialogs(registry);
    for (const auto& c : cases) {
        // The tag and the start of the data are enough to find the kind; no readable data has to
        // follow.
        const std::string text = std::string(c.tag) + "\nBEGIN_DATA\n";
        const auto kind = qln::viewer::ClassifyResultFile(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        EXPECT_EQ(kind, c.kind) << c.tag;
        // Recognising the kind isn't enough: a kind without a runner would open no viewer.
        EXPECT_NE(registry.Find(kind), nullptr) << c.tag;
    }
}

// ------------------------------------------------------------ scan-line plot

TEST_F(A2Ccd, ScanLineCentreOffsetColourAndNone)
{
    // An offset of 5 is already red on either side and 4.9 is still green. The two large negative
    // values draw neither triangle nor text.
    const struct {
        double offset;
        QRgb colour;  // 0: no triangle
        const char* text;
    } cases[] = {{5.0, kRedPx, "5.0"}, {-5.0, kRedPx, "-5.0"}, {4.9, kGreenPx, "4.9"}, {-1000.0, 0, nullptr},
                 {-1e7, 0, nullptr}};
    for (const auto& c : cases) {
        CSidetrimCCD s;
        ASSERT_TRUE(s.ReadScanLinePositioningFile(File("c.t32", ScanLineFile(0, 0)).c_str()));
        // Set after reading, because a file read in brings no centre offset of its own.
        s.m_dCentreOffset = c.offset;
        CAdjustCenterCCD_Control plot;
        Init(plot);
        plot.m_pSidetrim = &s;
        m_rec.Clear();
        EXPECT_TRUE(plot.Redraw());
        // The offset counts in pixels from the middle and is cut to a whole number: 4.9 gives
        // column 304, -5 gives 295.
        const int x0 = static_cast<int>(c.offset) + kW / 2;
        if (c.colour) {
            EXPECT_EQ(Px(plot, x0, T / 2 + 1), c.colour) << c.offset;
            const auto* t = m_rec.Find(c.text);
            ASSERT_NE(t, nullptr) << c.offset;
            // Row 1 belongs to the text of the centre offset; the cases without a triangle rely on
            // this when they look for texts there.
            EXPECT_EQ(t->y, 1);
        } else {
            EXPECT_FALSE(AnyPixel(plot, kRedPx, 0, 0, kW, T)) << c.offset;
            EXPECT_FALSE(AnyPixel(plot, kGreenPx, 0, 0, kW, T)) << c.offset;
            for (const auto& t : m_rec.texts)
                EXPECT_NE(t.y, 1) << t.text;
        }
    }
}

TEST_F(A2Ccd, ScanLinePassTestOfTheBluePositions)
{
    // Both positions must lie within 10 pixels of zero and at most 5 apart, limits included. 9 and
    // 4 differ by 5 and pass, 9 and 3 differ by 6 and fail; -10.5 and -10 are close together but
    // one is out of range.
    const struct {
        double left, right;
        bool passed;
    } cases[] = {{9, 4, true}, {11, 4, false}, {9, 3, false}, {-10, -5, true}, {10, 10, true}, {-10.5, -10, false}};
    for (const auto& c : cases) {
        CSidetrimCCD s;
        // A value that is no verdict, so a code left unwritten is told apart from both pass and
        // fail.
        int32_t code = 12345;
        s.m_ptrResultCode = &code;
        ASSERT_TRUE(s.ReadScanLinePositioningFile(File("p.t32", ScanLineFile(c.left, c.right)).c_str()));
        CAdjustCenterCCD_Control plot;
        Init(plot);
        plot.m_pSidetrim = &s;
        plot.Redraw();
        EXPECT_EQ(code, c.passed ? 0 : CSidetrimCCD::kNotWithinLimits) << c.left << " " << c.right;
        // The tick is green, the cross red, both round (a/20, M).
        EXPECT_EQ(AnyPixel(plot, kGreenPx, kW / 20 - 20, M - 20, kW / 20 + 20, M + 20), c.passed) << c.left;
        // The area checked spans columns 10 to 49 and rows 180 to 219. Asking for both colours
        // proves that exactly one of the two signs is there.
        EXPECT_EQ(AnyPixel(plot, kRedPx, kW / 20 - 20, M - 20, kW / 20 + 20, M + 20), !c.passed) << c.left;
        // A host whose verdict is its own keeps its code.
        code = 12345;
        plot.m_bWriteResultCode = false;
        plot.Redraw();
        EXPECT_EQ(code, 12345);
    }
}

TEST_F(A2Ccd, ScanLineInvalidColourIsGreyAtItsRememberedRow)
{
    CSidetrimCCD s;
    ASSERT_TRUE(s.ReadScanLinePositioningFile(File("g.t32", ScanLineFile(8, 8)).c_str()));
    CAdjustCenterCCD_Control plot;
    Init(plot);
    plot.m_pSidetrim = &s;
    // Red fresh first: remembered at M - 2 * 9.
    plot.Redraw();
    // One pixel of offset is two rows upwards: red is 8 + 1 = 9, so its row is 200 - 18 = 182.
    EXPECT_EQ(CAdjustCenterCCD_Control::s_iRememberedLeftY[0], M - 18);
    EXPECT_EQ(Px(plot, kW / 2, M - 20), kRedPx);
    // Then flagged invalid with another value: grey where it was.
    s.m_OffsetSet[0].m_Valid[0][0] = 0;
    // Drawn from this value, the line would lie at row 260, far from the remembered 182, so the
    // grey pixel can only come from the memory.
    s.m_OffsetSet[0].m_dOffset[0][0] = -30;
    plot.Redraw();
    EXPECT_EQ(Px(plot, kW / 2, M - 20), kGreyPx);
    EXPECT_EQ(CAdjustCenterCCD_Control::s_iRememberedLeftY[0], M - 18);
    // A colour never fresh stays at row 0, the top edge.
    CSidetrimCCD fresh;
    ASSERT_TRUE(fresh.ReadScanLinePositioningFile(File("g2.t32", ScanLineFile(8, 8)).c_str()));
    // The redraws above have stored a row for green as well; it has to go back to 0 to count as
    // never fresh.
    for (int c = 0; c < 3; ++c)
        CAdjustCenterCCD_Control::s_iRememberedLeftY[c] = CAdjustCenterCCD_Control::s_iRememberedRightY[c] = 0;
    fresh.m_OffsetSet[0].m_Valid[1][0] = 0;
    plot.m_pSidetrim = &fresh;
    plot.Redraw();
    EXPECT_EQ(CAdjustCenterCCD_Control::s_iRememberedLeftY[1], 0);
    EXPECT_EQ(Px(plot, L, 0), kGreyPx);
}

TEST_F(A2Ccd, ScanLineDialogWithoutFactoryIniShowsSectionSymbolAndCentreOnly)
{
    const std::string path = File("w.t32", ScanLineFile(9, 4));
    // Without the ini first: once written it stays in the program folder for the second round.
    for (bool factory : {false, true}) {
        if (factory)
            Factory();
        CAdjustCenterCCD_Dialog dialog;
        dialog.SetFileName(path);
        for (int id : {10002, 10005, 10006, 10007, 10008, 10009})
            EXPECT_EQ(!dialog.Box(id)->isHidden(), factory) << id;
        EXPECT_EQ(dialog.Control().m_bViewRear, factory);
        EXPECT_EQ(dialog.Control().m_bViewFront, factory);
        // Loading by hand is locked until the file given by name has been read; the button opens
        // again after the timer has run.
        EXPECT_FALSE(dialog.Button(CAdjustCenterCCD_Dialog::kLoad)->isEnabled());
        dialog.show();
        EXPECT_EQ(dialog.LoadTimerId(), 1);
        // The file is read when the timer fires in the event loop, so the loaded state can't be
        // checked straight after show.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.LoadTimerId() == 0, 3000);
        EXPECT_TRUE(dialog.CCD().m_bLoaded);
        EXPECT_TRUE(dialog.Button(CAdjustCenterCCD_Dialog::kLoad)->isEnabled());
        EXPECT_EQ(dialog.CCD().m_szFileName.data(), path);
        // Profiles only with the boxes: colours on, the front end in the
        // right part of the plot.
        dialog.Control().m_bViewRed = true;
        dialog.Control().Redraw();
        const auto& plot = dialog.Control();
        // Row of level 200, the file's Left red value: 400 - 320 / 255 * 200 - 40 is 109.02, cut
        // to 109. The check takes one row more on each side.
        const int rowFront = static_cast<int>(kH - (kH - 2.0 * T) / 255 * 200 - T);
        EXPECT_EQ(AnyPixel(plot, kRedPx, kW - L - 300, rowFront - 1, kW - L - 10, rowFront + 2), factory);
        // A shown file computes no centre offset: no triangle.
        EXPECT_FALSE(AnyPixel(plot, kGreenPx, 0, 0, kW, T));
        dialog.reject();
    }
}

// The file dialog's answer, and what it was asked.
class Chooser : public IFileDialogSeam {
public:
    // Left empty, it makes the dialog answer Cancel.
    std::string path;
    FileDialogRequest asked;
    int Show(const FileDialogRequest& request, std::string& chosen) override
    {
        // Kept so that the test can look at the filter offered to the user.
        asked = request;
        chosen = path;
        return path.empty() ? kDialogCancel : kDialogOk;
    }
};

TEST_F(A2Ccd, ScanLineLoadShowsTheChosenFile)
{
    Chooser chooser;
    chooser.path = File("chosen.t32", ScanLineFile(-3, 2));
    SetFileDialogSeamForTesting(&chooser);
    CAdjustCenterCCD_Dialog dialog;
    dialog.OnLoad();
    // The seam points at a local object and is taken back as soon as OnLoad has returned.
    SetFileDialogSeamForTesting(nullptr);
    EXPECT_NE(chooser.asked.descriptionFilter.find("Scan-Line Position (*.t32)"), std::string::npos)
        << chooser.asked.descriptionFilter;
    EXPECT_TRUE(dialog.CCD().m_bLoadRequested);
    EXPECT_TRUE(dialog.CCD().m_bLoaded);
    // Index 2 is blue; set 0 must hold the left value and set 1 the right one, so swapped sides
    // would show.
    EXPECT_DOUBLE_EQ(dialog.CCD().m_OffsetSet[0].m_dOffset[2][0], -3);
    EXPECT_DOUBLE_EQ(dialog.CCD().m_OffsetSet[1].m_dOffset[2][0], 2);
}

// ------------------------------------------------------ mirror carriage plot

TEST_F(A2Ccd, CarriageRowsBelow400ShowOnlyFrameScaleLabelsAndMarker)
{
    // The last height without paths and the first with them.
    for (int rows : {399, 400}) {
        CSidetrimCCD s;
        ASSERT_TRUE(s.ReadCarriageAdjustmentFile(File("r.t33", CarriageFile(rows, 4, 4)).c_str()));
        // Reading the file gives the offsets alone; the path differences drawn as text come from
        // this fit, so it has to run before Redraw.
        qln::camera::views::FitCarriagePaths(s);
        CVerticalCameraVerification_Control plot;
        Init(plot);
        plot.m_pSidetrim = &s;
        m_rec.Clear();
        plot.Redraw();
        // With A2_DUMP set in the environment the pictures are also saved under /tmp for a look by
        // eye; the checks don't use them.
        if (std::getenv("A2_DUMP"))
            plot.CachedImage()->save(QString::fromStdString("/tmp/a2_" + std::to_string(rows) + ".png"));
        EXPECT_TRUE(Drew("Start"));
        EXPECT_TRUE(Drew("End"));
        EXPECT_TRUE(AnyPixel(plot, kCyanPx, L, T + 1, L + 3, B)) << rows;
        // The 4 is the rise of the rear paths written into the file.
        EXPECT_EQ(Drew("Path Diff Rear: 4 pixels"), rows >= 400) << rows;
        // The rear red path (light red), drawn over the front one here.
        EXPECT_EQ(AnyPixel(plot, 0xFFBEBE, L + 1, T + 1, kW - L, B), rows >= 400) << rows;
    }
}

TEST_F(A2Ccd, CarriagePathDifferenceDirectionAndArrowHead)
{
    // The pixels to move are 0.8 of the difference, so 10 gives 8. The sign picks the direction:
    // negative is CW, while zero counts as CCW together with the positive values.
    const struct {
        double diff;
        const char* text;
        const char* move;
    } cases[] = {{-10, "Path Diff Front: -10 pixels", "Pix to move Front: -8 pixels CW"},
                 {0, "Path Diff Front: 0 pixels", "Pix to move Front: 0 pixels CCW"},
                 {10, "Path Diff Front: 10 pixels", "Pix to move Front: 8 pixels CCW"}};
    for (const auto& c : cases) {
        CSidetrimCCD s;
        ASSERT_TRUE(s.ReadCarriageAdjustmentFile(File("d.t33", CarriageFile(400, 2, 2)).c_str()));
        qln::camera::views::FitCarriagePaths(s);
        // Overwrites the fitted value, so it must follow FitCarriagePaths, which would otherwise
        // put the file's own difference back.
        s.m_dTiltFit[5] = c.diff;
        CVerticalCameraVerification_Control plot;
        Init(plot);
        plot.m_pSidetrim = &s;
        plot.m_bViewRed = plot.m_bViewGreen = false;
        m_rec.Clear();
        plot.Redraw();
        EXPECT_TRUE(Drew(c.text)) << c.diff;
        EXPECT_TRUE(Drew(c.move)) << c.diff;
        // The front dial's arrow head: left of the 239-degree end for a
        // negative difference, right of the -60-degree start otherwise.
        const int x = kW / 2 + kW / 4, y = kH / 4;
        // End point of the dial's arc, radius 30 about (450, 100), with 3.14 for pi and the
        // results cut to whole pixels. 239 degrees gives (435, 75) and -60 degrees gives (465,
        // 75).
        const auto end = [&](int degrees) {
            const double rad = degrees / 360.0 * 2 * 3.14;
            return QPoint(x + static_cast<int>(30 * std::cos(rad)), y + static_cast<int>(30 * std::sin(rad)));
        };
        const QPoint p239 = end(239), p60 = end(-60);
        // Black is 0 after the mask. The pixels probed are (425, 75) and (475, 75), and exactly
        // one of them may be black.
        EXPECT_EQ(Px(plot, p239.x() - 10, p239.y()) == 0, c.diff < 0) << c.diff;
        EXPECT_EQ(Px(plot, p60.x() + 10, p60.y()) == 0, c.diff >= 0) << c.diff;
    }
}

TEST_F(A2Ccd, CarriageBlueSpreadLimit)
{
    // The limit is on the size of the spread, whichever way the values run: 10.00 passes, 10.01
    // and -10.01 fail. The front side stays at 1, so the rear side alone decides.
    const struct {
        double spread;
        bool passed;
    } cases[] = {{10.0, true}, {10.01, false}, {0.0, true}, {-10.01, false}};
    for (const auto& c : cases) {
        CSidetrimCCD s;
        int32_t code = 12345;
        s.m_ptrResultCode = &code;
        // 400 rows over 480 columns: every row is drawn and tracked.
        ASSERT_TRUE(s.ReadCarriageAdjustmentFile(File("s.t33", CarriageFile(400, c.spread, 1)).c_str()));
        CVerticalCameraVerification_Control plot;
        Init(plot);
        plot.m_pSidetrim = &s;
        plot.Redraw();
        EXPECT_EQ(code, c.passed ? 0 : CSidetrimCCD::kNotWithinLimits) << c.spread;
        // Says that a verdict was reached at all; m_bSpreadPassed alone can't tell a failed test
        // from one not made.
        EXPECT_TRUE(plot.m_bSpreadTested);
        EXPECT_EQ(plot.m_bSpreadPassed, c.passed) << c.spread;
        EXPECT_EQ(AnyPixel(plot, kGreenPx, L / 2 - 15, M - 15, L / 2 + 15, M + 15), c.passed) << c.spread;
        code = 12345;
        // With this off the plot still draws its sign, but the caller's code is left alone.
        plot.m_bWriteResultCode = false;
        plot.Redraw();
        EXPECT_EQ(code, 12345);
    }
}

TEST_F(A2Ccd, CarriageFileDataDrawsNoCutColumnsNorRowProfiles)
{
    CSidetrimCCD s;
    ASSERT_TRUE(s.ReadCarriageAdjustmentFile(File("cut.t33", CarriageFile(600, 2, 2)).c_str()));
    // Marks rows 100 to 199 in all three colours. At 600 rows over 480 columns, 1.25 rows each,
    // these are columns 80 to 159.
    for (int c = 0; c < 3; ++c)
        for (int y = 100; y < 200; ++y)
            s.m_A2_Data__Right[c].m_Doubtful[static_cast<size_t>(y)] = CSidetrimCCD::kMarked;
    CVerticalCameraVerification_Control plot;
    Init(plot);
    plot.m_pSidetrim = &s;
    // Both views are switched on, so that missing cut columns are due to the data coming from a
    // file and not to a box left off.
    plot.m_bViewSection = plot.m_bViewCutting = true;
    m_rec.Clear();
    plot.Redraw();
    EXPECT_FALSE(AnyPixel(plot, kMagentaPx, 0, 0, kW, kH));
    EXPECT_FALSE(Drew("Front side cutting"));
    // The same as live data: cut columns, the warning and the cross.
    s.m_bLoaded = 0;
    m_rec.Clear();
    plot.Redraw();
    EXPECT_TRUE(AnyPixel(plot, kMagentaPx, L, T + 1, kW - L, M));
    EXPECT_TRUE(Drew("Front side cutting"));
    // The spread of 2 is well within the limit; the cutting alone turns the verdict.
    EXPECT_FALSE(plot.m_bSpreadPassed);
}

TEST_F(A2Ccd, CarriageDialogBoxesTrackBarAndRange)
{
    const std::string path = File("k.t33", CarriageFile(1000, 3, 3));
    // The dialog is built anew in each round, after the ini has been written, because the boxes
    // are already checked before it is shown.
    for (bool factory : {false, true}) {
        if (factory)
            Factory();
        CVerticalCameraVerification_Dialog dialog;
        dialog.SetFileName(path);
        for (int id : {10002, 10005, 10006, 10009})
            EXPECT_EQ(!dialog.Box(id)->isHidden(), factory) << id;
        EXPECT_EQ(!dialog.Slider().isHidden(), factory);
        for (int id : {10007, 10008, 10013, 10014, 10016})
            EXPECT_FALSE(dialog.Box(id)->isHidden()) << id;
        EXPECT_TRUE(dialog.Control().m_bViewCutting);
        EXPECT_TRUE(dialog.Box(10016)->isChecked());
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.LoadTimerId() == 0, 3000);
        EXPECT_EQ(dialog.Slider().minimum(), 0);
        // Rows count from 0, so 1000 rows end at 999.
        EXPECT_EQ(dialog.Slider().maximum(), 999);
        // A paint of the dialog redraws the plot 50 ms later, once: the
        // plot's own repaint starts no further redraw.
        QTest::qWait(300);
        // Showing and loading cause redraws of their own; the count is taken once they have
        // settled.
        const int settled = dialog.Redraws();
        dialog.update();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.Redraws() == settled + 1, 2000);
        QTest::qWait(300);
        EXPECT_EQ(dialog.Redraws(), settled + 1);
        const int before = dialog.Redraws();
        dialog.Slider().setValue(500);
        // Moving the bar redraws at once, without waiting for the timer, so the count is checked
        // with no event loop in between.
        EXPECT_EQ(dialog.Redraws(), before + 1);
        EXPECT_EQ(dialog.CCD().m_iCurrentLine, 500);
        dialog.OnCustomDrawSlider();
        // The position is unchanged since the last redraw, so the slider's own drawing adds none.
        EXPECT_EQ(dialog.Redraws(), before + 1);
        // Past the rows: the bar holds it at the last.
        dialog.Slider().setValue(5000);
        EXPECT_EQ(dialog.CCD().m_iCurrentLine, 999);
        dialog.reject();
    }
}

// An empty file is refused, while a damaged one counts as read with whatever could be used. The
// rows column holds the expected height, -1 standing for none: a header height of -1 or 10000000
// leaves no rows, but 500 and 450 are kept although hardly any data lines follow.
TEST_F(A2Ccd, CarriageBadFilesGiveTheReadersResultAndNoMarkerWithoutRows)
{
    const struct {
        const char* name;
        std::string text;
        bool read;
        int rows;
    } cases[] = {
        {"empty", "", false, -1},
        {"height -1", CarriageFile(0, 0, 0, "-1"), true, -1},
        {"height 10000000", CarriageFile(0, 0, 0, "10000000"), true, -1},
        {"unparsable", "[Mirror Carriage Adjustment]\nBEGIN_DATA\nm_Pic.m_iHeight 500\n12 x y z\n1a\t\n", true, 500},
        {"version 3", "[Mirror Carriage Adjustment]\nBEGIN_DATA\nVersion 3\nm_Pic.m_iHeight 450\n0 1 2 3 4 5 6\n", true, 450},
    };
    for (const auto& c : cases) {
        CVerticalCameraVerification_Dialog dialog;
        dialog.SetFileName(File("bad.t33", c.text));
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.LoadTimerId() == 0, 3000);
        EXPECT_EQ(dialog.CCD().m_bLoaded != 0, c.read) << c.name;
        const auto& plot = dialog.Control();
        // The height is compared by sign only, as having no rows is what matters to the marker.
        const bool rows = dialog.CCD().m_FrontStrip.m_iHeight > 0;
        EXPECT_EQ(rows, c.rows > 0) << c.name;
        EXPECT_EQ(AnyPixel(plot, kCyanPx, L, T + 1, kW - L, B), rows) << c.name;
        dialog.Slider().setValue(100000);
        // The current line must stay inside the rows: at most 499 for 500 rows, and 0 when there
        // are none.
        EXPECT_LE(dialog.CCD().m_iCurrentLine, std::max(c.rows - 1, 0)) << c.name;
        dialog.reject();
    }
}

TEST_F(A2Ccd, ScanLineBadFilesAreSkippedOrRefused)
{
    // Broken data lines don't make the read fail; a file that isn't there does. Pixel number 999
    // lies beyond the 400 lines a file from ScanLineFile has.
    const struct {
        const char* name;
        std::string text;
        bool read;
    } cases[] = {{"missing", "", false},
                 {"unparsable", "[Scan-Line Positioning]\nBEGIN_DATA\nBlue: x y\n12 a b c\n999 1 2 3 4 5 6\nR\n", true}};
    for (const auto& c : cases) {
        CAdjustCenterCCD_Dialog dialog;
        // An empty text stands for a file that is never written, so the dialog gets a path with
        // nothing behind it.
        dialog.SetFileName(c.text.empty() ? m_root.sub("none.t32") : File("u.t32", c.text));
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.LoadTimerId() == 0, 3000);
        EXPECT_EQ(dialog.CCD().m_bLoaded != 0, c.read) << c.name;
        dialog.reject();
    }
}

// ------------------------------------------------------------ printing

using PdfChooser = viewertest::PdfDialog;
using viewertest::PdfPages;

TEST_F(A2Ccd, BothPlotsPrintOnePage)
{
    CAdjustCenterCCD_Dialog scanLine;
    scanLine.SetFileName(File("p.t32", ScanLineFile(9, 4)));
    CVerticalCameraVerification_Dialog carriage;
    carriage.SetFileName(File("p.t33", CarriageFile(500, 3, 3)));
    for (QDialog* d : {static_cast<QDialog*>(&scanLine), static_cast<QDialog*>(&carriage)}) {
        d->show();
        // Gives the load timers time to fire, so that the pages are printed with the files' data.
        QTest::qWait(200);
    }
    const std::string pdf0 = m_root.sub("scanline.pdf"), pdf1 = m_root.sub("carriage.pdf");
    PdfChooser first(pdf0);
    auto* old = qln::controls::SetPrintDialogSeam(&first);
    scanLine.OnPrint();
    PdfChooser second(pdf1);
    // Each print gets a chooser with its own target, so the second page doesn't overwrite the
    // first.
    qln::controls::SetPrintDialogSeam(&second);
    carriage.OnPrint();
    // Both choosers are local, so the earlier seam is back in place before they go.
    qln::controls::SetPrintDialogSeam(old);
    for (const std::string& pdf : {pdf0, pdf1}) {
        ASSERT_TRUE(std::filesystem::exists(pdf));
        EXPECT_EQ(PdfPages(pdf), 1) << pdf;
    }
    // The scan-line page names itself and its file above the picture; the
    // mirror carriage page is the picture alone.
    const std::string text = viewertest::PdfText(pdf0);
    EXPECT_NE(text.find("Scan-Line Positioning"), std::string::npos) << text;
    EXPECT_NE(text.find("p.t32"), std::string::npos) << text;
    EXPECT_EQ(viewertest::PdfText(pdf1), "");
}

// The reviewed pictures of both dialogs over their files, with and without
// the factory test ini.
TEST_F(A2Ccd, DialogScreenshots)
{
    const std::string scanLineFile = File("shot.t32", ScanLineFile(9, 4));
    const std::string carriageFile = File("shot.t33", CarriageFile(600, 6, -3));
    // Each dialog has two reference pictures, and the suffix keeps those with the factory boxes
    // apart from the plain ones.
    for (bool factory : {false, true}) {
        if (factory)
            Factory();
        const std::string suffix = factory ? "_factory" : "";
        {
            CAdjustCenterCCD_Dialog dialog;
            dialog.SetFileName(scanLineFile);
            dialog.show();
            QTRY_VERIFY_WITH_TIMEOUT(dialog.LoadTimerId() == 0, 3000);
            viewertest::ExpectLooksLike(dialog, "scan_line_positioning" + suffix);
        }
        {
            CVerticalCameraVerification_Dialog dialog;
            dialog.SetFileName(carriageFile);
            dialog.show();
            QTRY_VERIFY_WITH_TIMEOUT(dialog.LoadTimerId() == 0, 3000);
            if (factory)
                dialog.Slider().setValue(300);
            // With the ini the bar is visible and stands at row 300 of 600, so this picture also
            // fixes the marker away from the left edge.
            viewertest::ExpectLooksLike(dialog, "mirror_carriage_adjustment" + suffix);
        }
    }
}

}  // namespace
