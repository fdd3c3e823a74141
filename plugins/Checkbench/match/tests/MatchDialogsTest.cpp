// The CIS and IT8 match dialogs and controls offscreen: the controls stay
// white for short pictures and draw their views against approved pictures,
// the patch boxes and the "Ref" rule, the dialogs' controls and check boxes,
// and the saved sheets read back at their inch positions.
#include <gtest/gtest.h>

#include "MatchTestRoot.h"

#include <QCheckBox>
#include <QImage>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "CisMatchPictures.h"
#include "ControlTestSupport.h"
#include "IT8TestCharts.h"
#include "checkbench/match/MatchDialogs.h"
#include "colourstitchlens/FindIT8.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "platform/run_program.h"
#include "platform/session_bus.h"

namespace {

namespace fs = std::filesystem;
using namespace qln::checkbench;
using namespace cismatchtest;

// Records what the dialogs ask to show, so a test can compare the URIs of a saved sheet.
struct Bus : plat::session::ISessionBus {
    std::vector<std::vector<std::string>> calls;
    bool ShowItems(const std::vector<std::string>& uris, std::string&) override
    {
        calls.push_back(uris);
        return true;
    }
};

// Answers with a fixed result and starts nothing; unlike the bus it keeps no record.
struct Opener : plat::IProgramRunner {
    plat::RunResult Run(const std::vector<std::string>& argv) override { return Start(argv); }
    plat::RunResult Start(const std::vector<std::string>&) override { return plat::RunResult{true, 0, -1}; }
};

// Counts the pixels where at least one channel differs by more than 8: a difference of 8 passes, 9
// counts, and a pixel counts once however many channels are off. Pictures of different sizes give
// one more than the pixel count of `a`, without any pixel being read.
int DifferingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return a.width() * a.height() + 1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 || std::abs(qBlue(p) - qBlue(q)) > 8)
                ++n;
        }
    return n;
}

// Compares the control's cached image with the approved PNG, both as RGB32 so that the stored
// format plays no part. The ASSERTs return from this helper only; the calling test goes on with
// its next step.
void ExpectApproved(const qln::controls::CBasicTestControl& control, const std::string& name, int allowed)
{
    ASSERT_NE(control.CachedImage(), nullptr);
    const QImage shown = control.CachedImage()->convertToFormat(QImage::Format_RGB32);
    const QString path = QString::fromStdString(std::string(MATCH_APPROVED_DIR) + "/" + name + ".png");
    // With the variable set to 1 the current image replaces the approved file before it is loaded,
    // so an approving run compares the image with itself and tells nothing about a change in the
    // drawing.
    if (const char* approve = std::getenv("QLN_APPROVE_IMAGES"); approve && std::string(approve) == "1")
        ASSERT_TRUE(shown.save(path));
    QImage approved(path);
    ASSERT_FALSE(approved.isNull()) << path.toStdString();
    EXPECT_LE(DifferingPixels(shown, approved.convertToFormat(QImage::Format_RGB32)), allowed) << name;
}

// The views carry labels: a font's hinting may move a few of their pixels.
constexpr int kTextPixels = 150;

bool AllWhite(const QImage* image)
{
    // No image is not a white image: a control that never made its cache must fail the check.
    if (image == nullptr) return false;
    // RGB32 gives one pixel layout for the comparison, and the mask below drops the top byte,
    // which holds no colour.
    const QImage i = image->convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < i.height(); ++y)
        for (int x = 0; x < i.width(); ++x)
            if ((i.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) return false;
    return true;
}

// The size is fixed before InitControl and Redraw, so the image and the box positions belong to
// 800 x 500, the size the approved pictures are compared at.
template <class Control>
void Show(Control& control)
{
    control.setFixedSize(800, 500);
    control.InitControl();
    control.Redraw();
}

// Installs the seam for every control and dialog test, so that a saved sheet reaches the recording
// bus instead of the desktop. TearDown takes the pointers back before the two members are
// destroyed.
class MatchControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        controlstest::App();
        SetExplorerSeamForTesting(&m_opener, &m_bus);
    }
    void TearDown() override { SetExplorerSeamForTesting(nullptr, nullptr); }
    Bus m_bus;
    Opener m_opener;
};

constexpr int kDpi = 200;
// Twenty inches are 4000 rows, enough for the sheet's second bar: 19.0 to 19.1 inches fall on rows
// 3800 to 3819.
constexpr int kLines = 20 * kDpi;

// Fills the test with a scan of three cameras, 240 pixels each, and analyses it. One camera is
// neutral, one sees red at 0.96, one sees green at 1.02 and blue at 1.04, so the deviations to
// draw differ by camera and channel.
void MeasureGains(CCIS_Match_Test& test, const Sheet& sheet = Sheet{})
{
    const CameraLook plain{}, red{{0.96, 1.0, 1.0}, true}, blue{{1.0, 1.02, 1.04}, true};
    MakeScan(test.m_Picture, sheet, {plain, red, blue}, 240, kLines, kDpi);
    // Camera B's columns drift across the camera, so that the profiles show a slope.
    for (int y = 0; y < kLines; ++y)
        for (int x = 0; x < 240; ++x) {
            // A row is 3 * 240 = 720 pixels wide, and camera B starts at column 240.
            uint8_t* px = test.m_Picture.m_Buffer + (static_cast<int64_t>(y) * 720 + 240 + x) * 3;
            // x / 60 adds 0 to 3 from left to right. The limits leave the black bars and the white
            // paper alone: white through the 0.96 gain is 244.8, rounded to 245, and so just
            // outside. The highest value changed is 244, which becomes 247 at most and cannot wrap
            // the byte.
            for (int ch = 0; ch < 3; ++ch)
                if (px[ch] > 10 && px[ch] < 245) px[ch] = static_cast<uint8_t>(px[ch] + x / 60);
        }
    test.ClearSums();
    test.Analyse(3);
}

TEST_F(MatchControls, BothControlsStayWhiteForPicturesOfAHundredLinesOrFewer)
{
    CCIS_Match_Test cis;
    // 100 lines is the last height that stays white; the same scan with 101 lines is drawn further
    // down.
    MakeScan(cis.m_Picture, Sheet{}, {CameraLook{}}, 240, 100, kDpi);
    CCISMatch_Control cisControl;
    cisControl.SetTest(&cis);
    Show(cisControl);
    EXPECT_TRUE(AllWhite(cisControl.CachedImage()));

    CIT8_Match_Test it8;
    ASSERT_TRUE(it8test::MakePicture(it8.m_Picture, 300, 100, 300, PIC_RGB));
    it8.m_Picture.SetCameraPixels(0, 300);
    // A measured value is present, so the white image comes from the short picture and not from a
    // lack of numbers to plot.
    it8.m_dMeasured[0][3][1] = 100;
    CIT8Match_Control it8Control;
    it8Control.SetTest(&it8);
    Show(it8Control);
    EXPECT_TRUE(AllWhite(it8Control.CachedImage()));
    // One line more and both draw.
    MakeScan(cis.m_Picture, Sheet{}, {CameraLook{}}, 240, 101, kDpi);
    // SetTest is not called again: the control reads the test object at each Redraw and so sees
    // the new picture.
    cisControl.Redraw();
    EXPECT_FALSE(AllWhite(cisControl.CachedImage()));
}

TEST_F(MatchControls, CisViewsAgainstTheApprovedPictures)
{
    CCIS_Match_Test test;
    MeasureGains(test);
    CCISMatch_Control control;
    control.SetTest(&test);
    Show(control);
    // One bar per channel, camera and patch: three channels times three cameras times the patches.
    // Choosing a single patch below leaves 3 * 3 = 9.
    EXPECT_EQ(control.BarsDrawn(), 3 * 3 * kCisMatchPatches);
    ExpectApproved(control, "cis_diff_all", kTextPixels);
    control.SelectPatch(5);
    EXPECT_EQ(control.BarsDrawn(), 3 * 3);
    ExpectApproved(control, "cis_diff_patch5", kTextPixels);
    // Back to all patches, so the next two views are not compared under the selection of patch 5.
    control.SelectPatch(-1);
    control.SelectView(CCISMatch_Control::kLpf);
    ExpectApproved(control, "cis_lpf", kTextPixels);
    control.SelectView(CCISMatch_Control::kLine);
    ExpectApproved(control, "cis_line", kTextPixels);
}

TEST_F(MatchControls, CisSheetWithoutItsLinesShowsNoBars)
{
    CCIS_Match_Test test;
    // Both bars lie out of reach. At 200 dpi the first starts at row 420, past the first two
    // inches (rows 0 to 399) in which the first line is sought, and the second at 20.2 inches is
    // beyond the 20 inches scanned. The offset of 1.2 moves the dark start of the blue ramp to 2.2
    // inches, row 440, so it cannot pass for the first line either.
    MeasureGains(test, Sheet{2.1, 20.2, 0.1, 1.2});
    CCISMatch_Control control;
    control.SetTest(&test);
    Show(control);
    EXPECT_EQ(control.BarsDrawn(), 0);
}

TEST_F(MatchControls, ThePatchBoxesSelectAPatchOrAll)
{
    CCIS_Match_Test test;
    MeasureGains(test);
    CCISMatch_Control control;
    control.SetTest(&test);
    Show(control);
    // One box more than there are patches: box 0 stands for all, and box b selects patch b - 1.
    // The click on box 3 therefore gives patch 2, and box 0 gives -1.
    ASSERT_EQ(control.PatchBoxes().size(), static_cast<size_t>(kCisMatchPatches + 1));
    // Takes the middle of the box from the control's own list, so the test does not depend on
    // where the layout puts it.
    auto centre = [&](size_t b) {
        const MatchBox& box = control.PatchBoxes()[b];
        return QPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    };
    control.OnLButtonUp(0, centre(3));
    EXPECT_EQ(control.SelectedPatch(), 2);
    // A point outside the boxes must keep the selection, not reset it to all.
    control.OnLButtonUp(0, QPoint(1, 1));
    EXPECT_EQ(control.SelectedPatch(), 2);
    control.OnLButtonUp(0, centre(0));
    EXPECT_EQ(control.SelectedPatch(), -1);
    // A press on a channel's marker turns the channel off: its bars go.
    const auto& marker = control.ChannelSelector().m_Pos[0];
    // Channel markers answer to the button going down, whereas the patch boxes above answer to its
    // release. With one channel off, two of three remain for the count below.
    control.OnLButtonDown(1, QPoint(marker.x, marker.y));
    EXPECT_FALSE(control.ChannelSelector().m_bSelected[0]);
    EXPECT_EQ(control.BarsDrawn(), 2 * 3 * kCisMatchPatches);
}

class It8Controls : public MatchControls {
protected:
    // Puts a rendered chart under camera A, leaves camera B without one and analyses the scan, so
    // the views have one measured and one unmeasured camera.
    void MeasureChart(CIT8_Match_Test& test)
    {
        const it8test::Window w;
        auto sheet = it8test::ChartSheet(it8test::Centred(w));
        CPicture upright;
        ASSERT_TRUE(it8test::RenderInto(upright, *sheet, w, 300));
        upright.Rotate270();
        // Taken after the rotation, as it swaps the sides; the row copy below relies on them for
        // both strides.
        const int a = upright.m_iWidth, lines = upright.m_iHeight, b = 200;
        ASSERT_TRUE(it8test::MakePicture(test.m_Picture, a + b, lines, 300, PIC_RGB));
        for (int y = 0; y < lines; ++y)
            std::memcpy(test.m_Picture.m_Buffer + static_cast<int64_t>(y) * (a + b) * 3,
                        upright.m_Buffer + static_cast<int64_t>(y) * a * 3, static_cast<size_t>(a) * 3);
        test.m_Picture.SetCameraPixels(0, a);
        test.m_Picture.SetCameraPixels(1, b);
        // References a few levels off the chart, so the differences show.
        for (int p = 0; p < kIt8GreyPatches; ++p) {
            // Red is shifted by +3 to -1, green by -2 to 0 and blue by +1. Patch 4, for example,
            // gets red 3 - 4 = -1, green -2 + 1 = -1 and blue +1. This has to come before Analyse,
            // which uses the white patch's reference for the balance.
            const auto e = sheet->IT8Layout()->Expected(kIT8GrayFirst + p);
            test.m_dReference[p][0] = e.r + 3 - p % 5;
            test.m_dReference[p][1] = e.g - 2 + p % 3;
            test.m_dReference[p][2] = e.b + 1;
        }
        test.m_bSaveScan = false;
        // No test writes a file of this name. A reference that cannot be loaded leaves the values
        // in place, so Analyse works with the ones set above.
        test.m_strReferenceName = "IT8/none.it8";
        test.Analyse();
        ASSERT_EQ(test.m_bFound[0], 1);
    }
};

TEST_F(It8Controls, ViewsAgainstTheApprovedPictures)
{
    CIT8_Match_Test test;
    MeasureChart(test);
    CIT8Match_Control control;
    control.SetTest(&test);
    Show(control);
    ASSERT_EQ(control.CameraCount(), 2);
    // Preset: camera A found, B not, "Ref" on.
    EXPECT_TRUE(control.CameraSelector().m_bSelected[0]);
    EXPECT_FALSE(control.CameraSelector().m_bSelected[1]);
    EXPECT_TRUE(control.CameraSelector().m_bSelected[2]);
    EXPECT_EQ(control.CameraSelector().m_Labels[2], "Ref");
    // Two curves, camera A and "Ref", with three channels each. The difference view below has
    // camera A's alone, since the reference is what it is compared with.
    EXPECT_EQ(control.PointsDrawn(), 2 * 3 * kIt8GreyPatches);
    ExpectApproved(control, "it8_scan", kTextPixels);
    control.SelectView(CIT8Match_Control::kDiff);
    EXPECT_EQ(control.PointsDrawn(), 3 * kIt8GreyPatches);
    ExpectApproved(control, "it8_diff", kTextPixels);
    control.SelectView(CIT8Match_Control::kCorr);
    ExpectApproved(control, "it8_corr", kTextPixels);
}

TEST_F(It8Controls, RefIsAChoiceOfTheScanViewOnlyAndCameraBShowsZeros)
{
    CIT8_Match_Test test;
    MeasureChart(test);
    CIT8Match_Control control;
    control.SetTest(&test);
    Show(control);
    control.SelectView(CIT8Match_Control::kDiff);
    // In the difference view a press on "Ref" is ignored and the choice stays on; the same press
    // in the scan view switches it off.
    const auto ref = control.CameraSelector().m_Pos[2];
    control.OnLButtonDown(1, QPoint(ref.x, ref.y));
    EXPECT_TRUE(control.CameraSelector().m_bSelected[2]);
    control.SelectView(CIT8Match_Control::kScan);
    control.OnLButtonDown(1, QPoint(ref.x, ref.y));
    EXPECT_FALSE(control.CameraSelector().m_bSelected[2]);
    // Camera B chosen: its curve is all zeros.
    const auto b = control.CameraSelector().m_Pos[1];
    control.OnLButtonDown(1, QPoint(b.x, b.y));
    ASSERT_TRUE(control.CameraSelector().m_bSelected[1]);
    for (int p = 0; p < kIt8GreyPatches; ++p) EXPECT_EQ(test.m_dMeasured[1][p][1], 0.0);
    // Cameras A and B are chosen now and "Ref" is off, so there are again two curves. Camera B's
    // zeros are drawn as points, not left out.
    EXPECT_EQ(control.PointsDrawn(), 2 * 3 * kIt8GreyPatches);
}

TEST_F(It8Controls, TheCorrViewLeavesOutPatchesWithoutWhiteBalance)
{
    CIT8_Match_Test test;
    MeasureChart(test);
    // Set after the analysis, which writes these flags itself. With red invalid for every patch of
    // camera A, green and blue remain: 2 * kIt8GreyPatches points.
    for (int p = 0; p < kIt8GreyPatches; ++p) test.m_bWhiteBalanceInvalid[0][p][0] = true;
    CIT8Match_Control control;
    control.SetTest(&test);
    Show(control);
    control.SelectView(CIT8Match_Control::kCorr);
    EXPECT_EQ(control.PointsDrawn(), 2 * kIt8GreyPatches);
}

// ---------------------------------------------------------------------------
// The dialogs

TEST_F(MatchControls, TheCisDialogsControlsAndFlags)
{
    CCIS_Match_Test test;
    // The two flags get opposite values, so a check box tied to the wrong flag shows up below.
    test.m_bLiveGrayMatching = false;
    test.m_bLoadScan = true;
    CCIS_Match_Test_Dialog dialog(test);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.objectName(), "10503");
    EXPECT_EQ(dialog.windowTitle(), "CIS Match Test");
    EXPECT_EQ(dialog.Button(1)->text(), "&Do &Test");
    EXPECT_EQ(dialog.Button(2)->text(), "Cancel");
    EXPECT_EQ(dialog.Button(8016)->text(), "Save Sheet");
    EXPECT_EQ(dialog.Button(8018)->text(), "ReDraw");
    EXPECT_EQ(dialog.MatchControl().objectName(), "8017");
    EXPECT_EQ(dialog.CheckBox(8012)->text(), "Use Live Gray Matching");
    EXPECT_FALSE(dialog.CheckBox(8012)->isChecked());
    EXPECT_TRUE(dialog.CheckBox(8013)->isChecked());
    // The box is hidden but still tied to its flag: it shows m_bLoadScan at the start, and
    // changing it further down writes the flag.
    EXPECT_TRUE(dialog.CheckBox(8013)->isHidden());
    dialog.CheckBox(8012)->click();
    EXPECT_TRUE(test.m_bLiveGrayMatching);
    dialog.CheckBox(8013)->setChecked(false);
    EXPECT_FALSE(test.m_bLoadScan);
}

TEST_F(MatchControls, TheIt8DialogsControlsAndFlags)
{
    CIT8_Match_Test test;
    CIT8_Match_Test_Dialog dialog(test);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.objectName(), "10504");
    EXPECT_EQ(dialog.windowTitle(), "IT8 Match Test");
    EXPECT_EQ(dialog.MatchControl().objectName(), "8019");
    // Nothing was set on the test object, so this is the flag's default as the dialog shows it.
    EXPECT_FALSE(dialog.CheckBox(8012)->isChecked());
    EXPECT_TRUE(dialog.CheckBox(8013)->isHidden());
}

// A probe of the saved sheet: a position from its top left corner and the exact colour expected
// there.
struct Pixel {
    double x, y;  // inches
    Triple rgb;
};

// Reads the saved sheet back and checks it pixel by pixel at inch positions.
void ExpectSheet(const std::string& file, const std::vector<Pixel>& pixels)
{
    // Reads the file through CPicture first, then through outside tools where they are installed,
    // so an error shared by the program's own writer and reader can still be noticed.
    CPicture back;
    ASSERT_EQ(back.ReadTiff(file.c_str()), 0) << file;
    // 20 x 45 inches at 300 dpi: 20 * 300 = 6000 and 45 * 300 = 13500.
    EXPECT_EQ(back.m_iWidth, 6000);
    EXPECT_EQ(back.m_iHeight, 13500);
    for (const Pixel& p : pixels) {
        uint8_t r = 0, g = 0, b = 0;
        // The cast cuts the fraction off, so 0.95 inch is column 285. The ImageMagick check below
        // uses the same casts and so looks at the same pixel.
        ASSERT_TRUE(back.GetPixel(static_cast<int>(p.x * 300), static_cast<int>(p.y * 300), r, g, b));
        // The outer parentheses keep the commas between the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((Triple{r, g, b}), p.rgb) << p.x << " x " << p.y;
    }
    // The external look: libtiff's own reading of the file's size.
    if (std::system("tiffinfo -h >/dev/null 2>&1") != 32512) {
        // The status of a pipeline is that of its last command, so system gives 0 only when grep
        // finds the size in the output.
        const std::string command = "tiffinfo '" + file + "' 2>/dev/null | grep -q 'Image Width: 6000 Image Length: 13500'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // ImageMagick, where it is installed, reads the same pixels.
    if (std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0) {
        for (const Pixel& p : pixels) {
            char command[512];
            // Crops one pixel and prints it as text; grep then looks for the expected colour in
            // that line.
            std::snprintf(command, sizeof command, "convert '%s' -crop 1x1+%d+%d txt:- | grep -q '(%d,%d,%d)'", file.c_str(),
                          static_cast<int>(p.x * 300), static_cast<int>(p.y * 300), p.rgb[0], p.rgb[1], p.rgb[2]);
            EXPECT_EQ(std::system(command), 0) << command;
        }
    }
}

TEST_F(MatchControls, TheCisSheetHasItsBarsAndStripesAtTheirInches)
{
    CCIS_Match_Test test;
    CCIS_Match_Test_Dialog dialog(test);
    dialog.OnInitDialog();
    // The click saves the sheet and asks for it to be shown before it returns, so the file and the
    // bus call can be checked right away.
    dialog.Button(8016)->click();
    const std::string file = (qln::environment::GetProgramDataFolder() / "_CISMatchSheet_Green.tif").string();
    ASSERT_TRUE(fs::exists(file));
    ASSERT_EQ(m_bus.calls.size(), 1u);
    EXPECT_EQ(m_bus.calls[0], std::vector<std::string>{plat::session::FileUri(file)});
    // Stripe i of the first ramp starts at 1 + 9i/255 inch (rounded to pixels).
    const double s = 9.0 / 255.0;
    // The ramp probes sit half a stripe in. A stripe is 9 / 255 inch, about 10.6 pixels, so the
    // middle is some 5 pixels from either edge and the rounding of the edges cannot matter. Stripe
    // 100 is probed at 1 + 100.5 * 9 / 255 = 4.547 inches, column 1364, and must be {0, 0, 100}.
    ExpectSheet(file, {{0.5, 10, {255, 255, 255}},
                       {0.95, 3, {0, 0, 0}},
                       {0.95, 44.9, {0, 0, 0}},
                       {19.05, 20, {0, 0, 0}},
                       {1 + 0.5 * s, 5, {0, 0, 0}},
                       {1 + 100.5 * s, 5, {0, 0, 100}},
                       {1 + 254.5 * s, 5, {0, 0, 254}},
                       {10 + 0.5 * s, 5, {0, 0, 255}},
                       {10 + 128.5 * s, 30, {128, 128, 255}},
                       {10 + 254.5 * s, 30, {254, 254, 255}},
                       {19.5, 40, {255, 255, 255}}});
    // The sheet has 6000 * 13500 pixels, so it is not left in the data folder that the later tests
    // share.
    fs::remove(file);
}

TEST_F(MatchControls, TheIt8SheetHasItsBarsBorderAndGuideLines)
{
    CIT8_Match_Test test;
    CIT8_Match_Test_Dialog dialog(test);
    dialog.OnInitDialog();
    // Saves by a direct call instead of a click, because the method returns the path it wrote.
    const std::string file = dialog.OnSaveSheet();
    ASSERT_EQ(file, (qln::environment::GetProgramDataFolder() / "_IT8MatchSheet_Green.tif").string());
    const double px = 1.0 / 300;
    // The border is probed on the first and last column and row, hence the one pixel taken off 20
    // and 45 inches. The last two probes lie one pixel beyond a guide line and must be white, so
    // the lines may not spread to column 601 or row 6751.
    ExpectSheet(file, {{0.5, 10, {255, 255, 255}},
                       {0, 10, {0, 0, 0}},
                       {5, 0, {0, 0, 0}},
                       {20 - px, 10, {0, 0, 0}},
                       {5, 45 - px, {0, 0, 0}},
                       {0.95, 3, {0, 0, 0}},
                       {19.05, 3, {0, 0, 0}},
                       {5, 22.5, {150, 150, 150}},
                       {2, 10, {150, 150, 150}},
                       {18, 10, {150, 150, 150}},
                       {2 + px, 10, {255, 255, 255}},
                       {5, 22.5 + px, {255, 255, 255}}});
    fs::remove(file);
}

}  // namespace
