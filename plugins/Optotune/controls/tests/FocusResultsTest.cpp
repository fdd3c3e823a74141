// The focus results control offscreen over a focus test whose values the
// test sets: the camera overview, the summary, the other pages and the
// printed picture.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "TestControlSupport.h"
#include "camera/FocusTest.h"
#include "optotune/controls/FocusResultsControl.h"
#include "optotune/controls/TestControlMath.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

using namespace optotunetest;
using qln::controls::CDrawnText;
using qln::optotune::C593_FocusResults_Control;
using qln::optotune::kBlue;
using qln::optotune::kRed;
namespace oc = qln::optotune;

constexpr COLORREF kBackground = Rgb(90, 120, 150);

struct FocusResults : ::testing::Test {
    FocusResults()
    {
        SetCameras(8);
        focus.m_pScanner = &scanner;
        focus.m_pContScan = &scan;
        focus.m_dSingleCameraLimit = 0.65;
        focus.m_dCameraTransitionLimit = 0.75;
        control.m_crBackground = kBackground;
        Host(control, 900, 60);
    }
    void SetCameras(int n)
    {
        std::vector<uint8_t> page(255, 0);
        page[3] = 100;
        page[19] = static_cast<uint8_t>(n);
        scanner.InquiryPages().SetBuffer(PageC1, page);
    }
    void Draw()
    {
        recording.texts.Clear();
        control.m_pFocusTest = &focus;
        control.Redraw();
    }
    // The text drawn at (x, y), or null.
    const CDrawnText* At(int x, int y) const
    {
        for (const auto& t : recording.texts.texts)
            if (t.x == x && t.y == y)
                return &t;
        return nullptr;
    }
    controlstest::Recording recording;
    CScanner scanner;
    CContScan scan{&scanner};
    CFocusTest focus{nullptr, nullptr};
    C593_FocusResults_Control control;
};

TEST_F(FocusResults, LimitsInBlueAndTheValuesAtTheirPitch)
{
    for (int i = 0; i < 8; ++i)
        focus.m_dCameraFocus[i] = 0.70 + i * 0.01;
    for (int i = 0; i < 7; ++i)
        focus.m_dTransitionFocus[i] = 0.80 + i * 0.01;
    focus.m_dCameraFocus[3] = 0.646;  // passes from 0.645
    focus.m_dCameraFocus[5] = 0.644;
    focus.m_dTransitionFocus[2] = 0.744;
    Draw();
    const auto* single = At(1, 1);
    const auto* transition = At(1, 28);
    ASSERT_NE(single, nullptr);
    ASSERT_NE(transition, nullptr);
    EXPECT_EQ(single->text, "65");
    EXPECT_EQ(transition->text, "75");
    EXPECT_EQ(single->colour, kBlue);
    EXPECT_EQ(transition->colour, kBlue);
    EXPECT_EQ(single->face, "Microsoft Sans Serif");
    EXPECT_EQ(single->fontHeight, 20);
    // Eight cameras at 1/9 .. 8/9 of the width, transitions halfway between.
    for (int i = 0; i < 8; ++i) {
        const auto* t = At(100 * (i + 1), 1);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(t->align & qln::controls::TA_CENTER, qln::controls::TA_CENTER);
        if (i == 3) {
            EXPECT_EQ(t->text, " 65");
            EXPECT_EQ(t->colour, kBlack);
        } else if (i == 5) {
            EXPECT_EQ(t->text, " 64");
            EXPECT_EQ(t->colour, kRed);
        } else {
            EXPECT_EQ(t->text, " " + std::to_string(70 + i)) << i;
            EXPECT_EQ(t->colour, kBlack) << i;
        }
    }
    for (int i = 0; i < 7; ++i) {
        const auto* t = At(100 * (i + 1) + 50, 28);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(t->colour, i == 2 ? kRed : kBlack) << i;
    }
    EXPECT_EQ(At(850, 28), nullptr);
    EXPECT_EQ(recording.texts.texts.size(), 2u + 8u + 7u);
    EXPECT_EQ(PixelOf(control, 450, 55), kBackground);
}

TEST_F(FocusResults, SummaryOfTheFirstCamera)
{
    control.m_iPage = 1;
    focus.m_dCameraFocus[0] = 0.81;
    focus.m_FocusCurveLine.assign(1000, 0);
    focus.m_FocusCurveLine[300] = 150;
    focus.m_FocusCurveLine[120] = 40;  // before start + 30: not read
    scan.m_iFirstPixel[0] = 100;
    scan.m_iLastPixel[0] = 600;
    Draw();
    ASSERT_EQ(recording.texts.Texts(),
              (std::vector<std::string>{"Focus Tester Result:", "Min/Max   81% (> 65%)", "Absolute  75% (> 60%)"}));
    const auto& t = recording.texts.texts;
    EXPECT_EQ(t[0].x, 5);
    EXPECT_EQ(t[0].y, 0);
    EXPECT_EQ(t[1].y, 20);
    EXPECT_EQ(t[2].y, 40);
    EXPECT_EQ(t[1].colour, kBlack);
    EXPECT_EQ(t[2].colour, kBlack);
    EXPECT_EQ(t[0].align, qln::controls::TA_LEFT | qln::controls::TA_TOP);

    focus.m_dCameraFocus[0] = 0.60;
    focus.m_FocusCurveLine[400] = 110;
    Draw();
    EXPECT_EQ(recording.texts.texts[1].text, "Min/Max   60% (> 65%)");
    EXPECT_EQ(recording.texts.texts[1].colour, kRed);
    EXPECT_EQ(recording.texts.texts[2].text, "Absolute  55% (> 60%)");
    EXPECT_EQ(recording.texts.texts[2].colour, kRed);
}

TEST_F(FocusResults, AFocusLineWithoutPositiveEntriesReadsAsNothingMeasured)
{
    control.m_iPage = 1;
    focus.m_dCameraFocus[0] = 0.9;
    focus.m_FocusCurveLine.assign(1000, 0);
    scan.m_iFirstPixel[0] = 100;
    scan.m_iLastPixel[0] = 600;
    Draw();
    ASSERT_EQ(recording.texts.texts.size(), 3u);
    EXPECT_EQ(recording.texts.texts[2].text, "Absolute   0% (> 60%)");
    EXPECT_EQ(recording.texts.texts[2].colour, kRed);
    // Unknown ends of the first camera: nothing read, the same line.
    focus.m_FocusCurveLine.assign(1000, 200);
    scan.m_iFirstPixel[0] = -1;
    Draw();
    EXPECT_EQ(recording.texts.texts[2].text, "Absolute   0% (> 60%)");
    // Without the scan too; without a focus line two lines only.
    focus.m_pContScan = nullptr;
    Draw();
    EXPECT_EQ(recording.texts.texts[2].text, "Absolute   0% (> 60%)");
    focus.m_FocusCurveLine.clear();
    Draw();
    EXPECT_EQ(recording.texts.texts.size(), 2u);
}

TEST_F(FocusResults, OtherPagesNoFocusTestNoCamerasOrInactive)
{
    for (int page : {2, 7, -1}) {
        control.m_iPage = page;
        Draw();
        EXPECT_FALSE(control.DrawTest(nullptr, 900, 60)) << page;
        EXPECT_TRUE(recording.texts.texts.empty()) << page;
        // The base's white area and black frame only.
        EXPECT_EQ(PixelOf(control, 450, 30), kWhite) << page;
        EXPECT_EQ(PixelOf(control, 0, 30), kBlack) << page;
    }
    control.m_iPage = 0;
    recording.texts.Clear();
    control.m_pFocusTest = nullptr;
    control.Redraw();
    EXPECT_TRUE(recording.texts.texts.empty());
    EXPECT_EQ(PixelOf(control, 450, 30), kBackground);
    // No cameras: the limits only.
    SetCameras(0);
    Draw();
    EXPECT_EQ(recording.texts.Texts(), (std::vector<std::string>{"65", "75"}));
    // A scanner that claims more than eight cameras shows eight.
    SetCameras(12);
    Draw();
    EXPECT_EQ(recording.texts.texts.size(), 2u + 8u + 7u);
    // Without a scanner no camera count.
    focus.m_pScanner = nullptr;
    Draw();
    EXPECT_EQ(recording.texts.texts.size(), 2u);
    control.m_bPaintEnabled = false;
    Draw();
    EXPECT_TRUE(recording.texts.texts.empty());
    EXPECT_EQ(PixelOf(control, 450, 30), kBackground);
}

TEST_F(FocusResults, PrintsItsPictureWithinTheMarginsWithoutHeader)
{
    control.m_pTextArray = {"not printed"};
    Draw();
    QImage page(1000, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    recording.texts.Clear();
    {
        QPainter painter(&page);
        control.PrintContent(&painter, 0);
    }
    EXPECT_EQ(recording.texts.Find("not printed"), nullptr);
    EXPECT_NE(recording.texts.Find("65"), nullptr);
    const oc::PicturePlacement place = oc::PlaceControlPicture(1000, 800, 900, 60, 40, true);
    EXPECT_EQ(place.x, 100);
    EXPECT_EQ(place.y, 40);
    EXPECT_EQ(place.width, 800);
    EXPECT_EQ(PixelOf(page, place.x + 400, place.y + place.height - 4), kBackground);
    EXPECT_EQ(PixelOf(page, place.x - 3, place.y + 10), kWhite);
    EXPECT_EQ(PixelOf(page, place.x + 400, place.y + place.height + 3), kWhite);
}

}  // namespace
