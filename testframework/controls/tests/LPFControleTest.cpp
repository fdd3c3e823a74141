// The light profile control on the offscreen platform: its view, links,
// overlays read from the cached image at the positions the drawing rules
// give, texts through the recording of drawn texts, and printing to PDF.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "controls/DrawPacer.h"
#include "controls/Gdi.h"
#include "controls/LPFControle.h"
#include "environment/ConHeader.h"
#include "environment/PathHelpers.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "qln_test_root.h"

using namespace qln::controls;
using controlstest::App;

namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 256;  // one pixel per profile unit

// The image's pixel as a COLORREF.
COLORREF At(CLPFControle& c, int x, int y) {
    const QRgb p = c.GetMemDC()->pixel(x, y);
    return Rgb(qRed(p), qGreen(p), qBlue(p));
}

constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kLightGreen = 0x64FF64;
constexpr COLORREF kDarkGray = 0x646464;

struct LpfFixture : ::testing::Test {
    LpfFixture() { App(); }
    // A control of the given size, placed at the parent's origin, with a
    // profile of the given length (value: sample % 200 + 20).
    // An overview of 5000 samples and two detail views reporting their
    // ranges to it (zoom 8 at 1000 and zoom 16 at 4000).
    void MakeLinkedViews(CLPFControle& overview, CLPFControle& left, CLPFControle& right) {
        Make(overview, 5000);
        Make(left, 5000);
        Make(right, 5000);
        left.SetLinkRole(1);
        right.SetLinkRole(2);
        left.m_pRangePartner = right.m_pRangePartner = &overview;
        left.SetZoom(8);
        left.m_iCenter = 1000;
        right.SetZoom(16);
        right.m_iCenter = 4000;
    }
    void Make(CLPFControle& c, int length, int width = kWidth, int height = kHeight) {
        c.setGeometry(0, 0, width, height);
        c.show();
        profile.resize(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i)
            profile[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 200 + 20);
        c.SetProfileData(profile.data(), length, false);
        ASSERT_NE(c.GetMemDC(), nullptr);
    }
    std::vector<uint8_t> profile;
};

TEST_F(LpfFixture, ZoomInAtTheLeftEdgeKeepsTheViewInsideTheProfile) {
    CLPFControle c;
    Make(c, 5000);
    c.ZoomInAt(0, QPoint(0, 100));
    EXPECT_EQ(c.m_iZoom, 2);
    EXPECT_EQ(c.m_iCenter, 1250);
    // Every column now shows the first half.
    EXPECT_EQ(c.GetIndexAtPosition(0), 5);
    EXPECT_LE(c.GetIndexAtPosition(kWidth - 1), 2505);
}

TEST_F(LpfFixture, ClicksAreTakenInTheParentsCoordinates) {
    QWidget parent;
    parent.resize(800, 600);
    CLPFControle c(&parent);
    Make(c, 5000);
    c.move(100, 50);
    parent.show();
    EXPECT_TRUE(c.IsPointInWindow(QPoint(100, 50)));
    EXPECT_FALSE(c.IsPointInWindow(QPoint(99, 50)));
    EXPECT_FALSE(c.IsPointInWindow(QPoint(100 + kWidth, 50)));
    EXPECT_EQ(c.GetIndexAtPosition(103), 40);
    // A click at the control's centre keeps the centre.
    c.ZoomInAt(0, QPoint(100 + kWidth / 2, 50 + 10));
    EXPECT_EQ(c.m_iCenter, 2500);
    EXPECT_EQ(c.m_iZoom, 2);
    // With the upper half zooming out, the half is the control's own.
    c.m_bUpperHalfZoomsOut = true;
    c.ZoomInAt(0, QPoint(100 + kWidth / 2, 50 + kHeight / 2 + 1));
    EXPECT_EQ(c.m_iZoom, 4);
    c.ZoomInAt(0, QPoint(100 + kWidth / 2, 50 + kHeight / 2 - 1));
    EXPECT_EQ(c.m_iZoom, 2);
}

TEST_F(LpfFixture, ZoomOutReturnsToTheMiddleAndStopsAtOne) {
    CLPFControle c;
    Make(c, 5000);
    c.ZoomInAt(0, QPoint(400, 100));
    ASSERT_EQ(c.m_iZoom, 2);
    ASSERT_NE(c.m_iCenter, 2500);
    c.ZoomOut(0);
    EXPECT_EQ(c.m_iZoom, 1);
    EXPECT_EQ(c.m_iCenter, 2500);
    c.ZoomOut(0);
    EXPECT_EQ(c.m_iZoom, 1);
}

TEST_F(LpfFixture, ZoomStopsDoublingAtItsLimit) {
    CLPFControle c;
    Make(c, 5000);
    c.SetZoom(16777216);
    c.ZoomInAt(0, QPoint(kWidth / 2, 100));
    EXPECT_EQ(c.m_iZoom, 33554432);
    c.ZoomInAt(0, QPoint(kWidth / 2, 100));
    EXPECT_EQ(c.m_iZoom, 33554432);
}

TEST_F(LpfFixture, ColumnsCoverTenSamplesAndShowTheirSpread) {
    CLPFControle c;
    Make(c, 5000);
    // Column 3 covers samples 30..40: values 50..60.
    EXPECT_EQ(c.GetIndexAtPosition(3), 40);
    EXPECT_EQ(c.m_iValueAtMouse, 60);
    // Black above the maximum, the spread dark gray, white below the minimum.
    EXPECT_EQ(At(c, 3, 256 - 61), 0x000000U);
    EXPECT_EQ(At(c, 3, 256 - 59), kDarkGray);
    EXPECT_EQ(At(c, 3, 256 - 51), kDarkGray);
    EXPECT_EQ(At(c, 3, 256 - 49), 0xFFFFFFU);
}

TEST_F(LpfFixture, IndexOutsideTheDrawnColumnsIsMinusOne) {
    CLPFControle c;
    Make(c, 5000);
    EXPECT_EQ(c.GetIndexAtPosition(-1), -1);
    EXPECT_EQ(c.GetIndexAtPosition(kWidth + 1), -1);
    EXPECT_EQ(c.GetIndexAtPosition(5000), -1);
    EXPECT_EQ(c.m_iValueAtMouse, -1);
    // Drawing leftwards reaches column W itself.
    c.SetZoom(2);
    c.m_iCenter = 3750;
    c.DrawVisibleRange();
    EXPECT_EQ(c.GetIndexAtPosition(kWidth), 4999);
}

TEST_F(LpfFixture, WindowWiderThanTheOldTableKeepsEveryColumn) {
    CLPFControle c;
    Make(c, 20000, 6000, 100);
    EXPECT_EQ(c.ColumnSamples().size(), 6001u);
    const int sample = c.GetIndexAtPosition(5500);
    EXPECT_GT(sample, 18000);
    EXPECT_EQ(c.m_iValueAtMouse, sample % 200 + 20);
}

TEST_F(LpfFixture, BorderDrawnLeftwardsLandsInTheColumnOfItsPredecessor) {
    CLPFControle c;
    Make(c, 5000);
    c.SetSegmentBorders({4000, 9000, 9000, 9000, 9000, 9000, 9000});
    c.SetZoom(2);
    c.m_iCenter = 3750;
    c.DrawVisibleRange();
    EXPECT_EQ(At(c, 300, 230), kRed);
    EXPECT_NE(At(c, 301, 230), kRed);
    EXPECT_NE(At(c, 299, 230), kRed);
    // Lower half only.
    EXPECT_NE(At(c, 300, 100), kRed);
}

TEST_F(LpfFixture, SegmentCountEightDrawsSixBordersAndSixTriangles) {
    CLPFControle c;
    c.m_iMode = 1;
    std::vector<uint8_t> reference(5000, 50);
    c.m_pRefGreen = reference.data();
    c.m_bShowPercentages = true;
    controlstest::Recording recording;
    Make(c, 5000);
    recording.texts.Clear();
    c.SetSegmentBorders({500, 1000, 1500, 2000, 2500, 3000, 3500});
    c.DrawVisibleRange();
    int borders = 0;
    for (int x = 0; x < kWidth; ++x)
        if (At(c, x, 240) == kRed)
            ++borders;
    EXPECT_EQ(borders, 6);
    for (int end : {500, 1000, 1500, 2000, 2500, 3000})
        EXPECT_EQ(At(c, end / 10 - 1, 240), kRed) << end;  // rightwards: the column that reaches the end first
    for (int end : {500, 1000, 1500, 2000, 2500, 3000})
        EXPECT_EQ(At(c, end / 10, 0), kRed) << end;
    EXPECT_NE(At(c, 350, 0), kRed);
    int percentages = 0;
    for (const auto& t : recording.texts.texts)
        if (t.text == "-100")
            ++percentages;
    EXPECT_EQ(percentages, 6);
}

TEST_F(LpfFixture, SlopeLineColoursAndClamp) {
    CLPFControle c;
    Make(c, 5000);
    EXPECT_NE(At(c, 1, 110), kRed);  // the default draws nothing
    c.m_dSlope = 3.0;
    c.DrawVisibleRange();
    EXPECT_DOUBLE_EQ(c.m_dSlope, 2.0);
    // From (1, 110) towards (W - 1, 0), eight lines thick.
    EXPECT_EQ(At(c, 1, 110), kRed);
    EXPECT_EQ(At(c, 1, 117), kRed);
    c.m_dSlope = 0.5;
    c.DrawVisibleRange();
    EXPECT_EQ(At(c, 1, 68), kLightGreen);
}

TEST_F(LpfFixture, ZeroReferenceSegmentDrawsNoRedCurveOnTheBottomLine) {
    CLPFControle c;
    c.m_iMode = 1;
    std::vector<uint8_t> red(5000, 50);
    std::fill(red.begin(), red.begin() + 2500, 0);
    c.m_pRefRed = red.data();
    Make(c, 5000);
    for (int x = 2; x < 240; ++x)
        ASSERT_NE(At(c, x, kHeight - 1), kRed) << x;
    EXPECT_EQ(At(c, 300, 128), kRed);
}

TEST_F(LpfFixture, ModeThreeSpreadsSignedBytesAndCompressTurnsThemBack) {
    CLPFControle c;
    c.m_iMode = 3;
    Make(c, 5000);
    std::vector<uint8_t> bytes(200, 0);
    bytes[1] = 31;
    bytes[2] = 224;
    c.SetProfileData(bytes.data(), 200, false);
    EXPECT_EQ(c.Profile()[0], 128);
    EXPECT_EQ(c.Profile()[1], 252);
    EXPECT_EQ(c.Profile()[2], 0);
    c.CompressSignedProfile();
    EXPECT_EQ(c.Profile()[0], 0);
    EXPECT_EQ(c.Profile()[1], 31);
    EXPECT_EQ(c.Profile()[2], 224);
    // Mode 4 turns into mode 3 and leaves the bytes as they are.
    CLPFControle d;
    d.m_iMode = 4;
    Make(d, 5000);
    EXPECT_EQ(d.m_iMode, 3);
    EXPECT_EQ(d.Profile()[7], 27);
}

TEST_F(LpfFixture, ShortProfilesAreRefusedAndThePictureStays) {
    CLPFControle c;
    Make(c, 5000);
    const QImage before = c.GetMemDC()->copy();
    std::vector<uint8_t> shortProfile(100, 255);
    c.SetProfileData(shortProfile.data(), 100, false);
    EXPECT_EQ(*c.GetMemDC(), before);
    QPainter painter(c.GetMemDC());
    EXPECT_FALSE(c.DrawProfile(&painter, kWidth, kHeight, shortProfile.data(), 100, 0, 99, 1));
}

TEST_F(LpfFixture, CameraRangesAndLettersAtTheSegmentMiddles) {
    CLPFControle c;
    c.SetCameraRange(8, 0, 5);
    c.SetCameraRange(0, 2, 5);
    EXPECT_FALSE(c.CameraRanges().IsSet());
    c.m_bShowCameraLetters = true;
    c.SetSegmentBorders({1000, 2000, 3000, 0, 0, 0, 0});
    controlstest::Recording recording;
    Make(c, 5000);
    recording.texts.Clear();
    c.DrawVisibleRange();
    std::vector<std::pair<std::string, int>> letters;
    for (const auto& t : recording.texts.texts)
        if (t.text.size() == 1)
            letters.push_back({t.text, t.x});
    // Ten samples per column: the middles of 0..1000, 1000..2000, 2000..3000.
    const std::vector<std::pair<std::string, int>> expected = {{"A", 50}, {"B", 150}, {"C", 250}};
    EXPECT_EQ(letters, expected);

    c.SetCameraRange(1, 0, 1234);
    c.DrawVisibleRange();
    EXPECT_EQ(At(c, 123, 240), 0xFFFF64U);  // light cyan, lower half
}

TEST_F(LpfFixture, LinkedControlsFollowAndMarkEachOthersRange) {
    CLPFControle a;
    CLPFControle b;
    Make(a, 5000);
    Make(b, 5000);
    a.m_pFollower = &b;
    a.SetZoom(4);
    a.m_iCenter = 1000;
    a.DrawVisibleRange();
    a.Present();
    EXPECT_EQ(b.m_iZoom, 4);
    EXPECT_EQ(b.m_iCenter, 1000);

    // Scroll partners follow the bar's owner.
    CLPFControle s;
    Make(s, 5000);
    QScrollBar bar(Qt::Horizontal);
    a.AttachScrollBar(&bar);
    a.m_pScrollPartner = &s;
    a.UpdateScrollBar();
    EXPECT_EQ(s.m_iZoom, 4);
    EXPECT_EQ(s.m_iCenter, 1000);
    EXPECT_EQ(bar.pageStep(), 1250);
    EXPECT_EQ(bar.value(), 375);
    EXPECT_EQ(CLPFControle::ScrollCodeOf(QAbstractSlider::SliderPageStepAdd), ScrollCode::PageRight);
    EXPECT_EQ(CLPFControle::ScrollCodeOf(QAbstractSlider::SliderSingleStepSub), ScrollCode::LineLeft);
    EXPECT_EQ(CLPFControle::ScrollCodeOf(QAbstractSlider::SliderMove), ScrollCode::Thumb);
    EXPECT_EQ(CLPFControle::ScrollCodeOf(QAbstractSlider::SliderNoAction), ScrollCode::Other);
    a.OnHScroll(ScrollCode::PageRight, 0, &bar);
    EXPECT_EQ(bar.value(), 1625);
    EXPECT_EQ(a.m_iCenter, 2250);
    EXPECT_EQ(s.m_iCenter, 2250);

    // Role 1 marks its visible range in the partner (range A, solid red);
    // partners naming each other do not draw each other forever.
    a.m_pFollower = nullptr;
    a.SetLinkRole(1);
    a.m_pRangePartner = &b;
    b.SetLinkRole(2);
    b.m_pRangePartner = &a;
    b.SetZoom(1);
    b.m_iCenter = 2500;
    a.DrawVisibleRange();
    EXPECT_EQ(b.m_iMarkA1, 2250 - 625);
    EXPECT_EQ(b.m_iMarkA2, 2250 + 625);
    // Below the columns' spread, which covers the line above it.
    EXPECT_EQ(At(b, 162, 250), kRed);
    EXPECT_EQ(At(b, 287, 250), kRed);
    EXPECT_NE(At(b, 200, 250), kRed);
}

TEST_F(LpfFixture, ReferenceLoadTakesSegmentEndsFromCamerasAToG) {
    plat::testing::TempRoot root;
    const std::string program = root.sub("prog/");
    std::filesystem::create_directories(program);
    SetProgramFolderForTesting(program);
    CConHeader h;
    h.AddOscilloscopeSection();
    h.AddCameraCount(8);
    for (int n = 0; n < 8; ++n)
        h.AddCameraPix(n, n == 7 ? 99999 : 600);
    ASSERT_TRUE(h.SetDataPointer());
    std::string data;
    for (int i = 0; i < 1500; ++i) {
        data.push_back(1);
        data.push_back(static_cast<char>(i % 100 + 100));
        data.push_back(3);
    }
    std::ofstream(program + "ref.con", std::ios::binary) << h.Header() << data;
    std::ofstream(program + "Kaldor6.ini") << "[0x5]\r\nOpticalAdjust_Ref=ref.con\r\n";

    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    CLPFControle c;
    Make(c, 5000);
    ASSERT_TRUE(c.LoadReferenceProfile(5));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(c.m_iSegmentEnd[i], 200 * (i + 1));
    EXPECT_TRUE(c.m_bBordersSet);
    EXPECT_EQ(c.Length(), 1500);
    EXPECT_EQ(c.Profile()[5], 105);
    EXPECT_EQ(c.Channel(2)[5], 3);

    // A model without a file: a box only for the control of role 1.
    EXPECT_FALSE(c.LoadReferenceProfile(6));
    EXPECT_TRUE(prompt.Asked().empty());
    c.SetLinkRole(1);
    EXPECT_FALSE(c.LoadReferenceProfile(6));
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "OpticalAdjust_Ref FileName not found in Kaldor6.ini");
    SetProgramFolderForTesting("");
}

TEST_F(LpfFixture, GaugeBestValuesOnlyFallAndHelpTextToggles) {
    CLPFControle c;
    std::vector<uint8_t> green(5000, 100);
    c.m_pCurveGreen = green.data();
    c.m_bGaugeMode = true;
    const std::string help[] = {"first help line"};
    c.m_pHelpLines = help;
    c.m_iHelpLineCount = 1;
    Make(c, 5000);
    c.m_dGaugeLeft = 14.6;
    c.m_dGaugeRight = 14.4;
    c.DrawVisibleRange();
    EXPECT_DOUBLE_EQ(c.m_dGaugeLeftBest, 14.6);
    EXPECT_DOUBLE_EQ(c.m_dGaugeRightBest, 14.8);
    c.m_dGaugeLeft = 14.7;
    c.DrawVisibleRange();
    EXPECT_DOUBLE_EQ(c.m_dGaugeLeftBest, 14.6);
    // The centre line: red rows at H / 2 .. H / 2 + 2, white drawn over H / 2 + 1.
    EXPECT_EQ(At(c, 10, kHeight / 2), kRed);
    EXPECT_EQ(At(c, 10, kHeight / 2 + 1), 0xFFFFFFU);

    controlstest::Recording recording;
    c.ZoomInAt(0, QPoint(10, 10));
    EXPECT_TRUE(c.m_bShowHelpText);
    c.DrawVisibleRange();
    EXPECT_EQ(recording.texts.Texts(), (std::vector<std::string>{"Click to remove text", "first help line"}));
}

TEST_F(LpfFixture, PrintsOneDocumentWithItsLines) {
    plat::testing::TempRoot root;
    controlstest::PdfPrintDialog dialog(root.sub("profile.pdf"));
    controlstest::Recording recording(&dialog);
    CLPFControle c;
    Make(c, 5000);
    c.m_strPrintLines[0] = "Scanner";
    c.m_strPrintLines[2] = "Green";
    c.OnPrint(0);
    ASSERT_EQ(recording.journal.documents.size(), 1u);
    EXPECT_EQ(recording.journal.documents[0].name, "Printing Light Profile");
    EXPECT_EQ(recording.journal.documents[0].pages, 1);
    std::vector<const CDrawnText*> lines;
    for (const auto& t : recording.texts.texts)
        if (t.onPrinter)
            lines.push_back(&t);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->text, "Scanner");
    EXPECT_EQ(lines[1]->text, "Green");
    EXPECT_EQ(lines[1]->y - lines[0]->y, lines[0]->fontHeight);  // empty lines leave no space

    controlstest::PdfPrintDialog cancel(root.sub("none.pdf"), false);
    controlstest::Recording cancelled(&cancel);
    c.OnPrint(0);
    EXPECT_TRUE(cancelled.journal.documents.empty());
}

TEST_F(LpfFixture, CenteredViewDrawsInvertedScaleLinesAroundTheMiddle) {
    CLPFControle c;
    c.m_iMode = 4;  // bytes as they are: 128 is the signed zero
    Make(c, 5000);
    std::vector<uint8_t> zero(5000, 128);
    c.SetProfileData(zero.data(), 5000, false);
    ASSERT_EQ(c.m_iMode, 3);
    // Black above the value, white below; every fourth signed unit a line
    // that inverts what lies below it, the middle one twice as thick.
    // Four signed units are 16 rows at this height.
    EXPECT_EQ(At(c, 50, 120), 0x000000U);
    EXPECT_EQ(At(c, 50, 112), 0xFFFFFFU);
    EXPECT_EQ(At(c, 50, 128), 0x000000U);
    EXPECT_EQ(At(c, 50, 129), 0x000000U);
    EXPECT_EQ(At(c, 50, 130), 0xFFFFFFU);
    EXPECT_EQ(At(c, 50, 144), 0x000000U);
}

TEST_F(LpfFixture, ColourCurvesDrawEachCurveInItsPen) {
    CLPFControle c;
    c.m_iMode = 1;
    std::vector<uint8_t> green(5000, 100);
    std::vector<uint8_t> red(5000, 200);
    c.m_pCurveGreen = green.data();
    c.m_pCurveRed = red.data();
    c.m_szLabelSuffix = "Camera A";
    controlstest::Recording recording;
    Make(c, 5000);
    EXPECT_EQ(At(c, 100, 256 - 100), kLightGreen);
    EXPECT_EQ(At(c, 100, 256 - 200), kRed);
    // The suffix stays for the next drawing in this view.
    EXPECT_EQ(c.m_szLabelSuffix, "Camera A");
    EXPECT_NE(recording.texts.Find("Camera A"), nullptr);
}

TEST_F(LpfFixture, MaskLinesAreDrawnOverTheProfileUntilCleared) {
    CLPFControle c;
    std::vector<uint8_t> red(5000, 200);
    std::vector<uint8_t> green(5000), blue(5000, 230);
    for (int i = 0; i < 5000; ++i)
        green[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 50 + 150);
    c.m_pMaskRed = red.data();
    c.m_pMaskGreen = green.data();
    c.m_pMaskBlue = blue.data();
    c.m_iMaskLength = 5000;
    Make(c, 5000);
    // Column 3 covers samples 30..40: the green mask's spread 180..190 and
    // the two flat lines at their values, all above the profile (50..60).
    EXPECT_EQ(At(c, 3, 256 - 200), kRed);
    EXPECT_EQ(At(c, 3, 256 - 230), 0xFF6464U);
    EXPECT_EQ(At(c, 3, 256 - 185), kLightGreen);
    EXPECT_EQ(At(c, 3, 256 - 195), 0x000000U);
    EXPECT_EQ(At(c, 3, 256 - 175), 0x000000U);
    EXPECT_EQ(At(c, 3, 256 - 55), kDarkGray);
    EXPECT_EQ(At(c, 300, 256 - 200), kRed);
    // Lines shorter than the profile are read only as far as they hold:
    // column 300 (samples 3000..3010) lies beyond 2000 samples.
    c.m_iMaskLength = 2000;
    c.DrawVisibleRange();
    EXPECT_EQ(At(c, 3, 256 - 230), 0xFF6464U);
    EXPECT_EQ(At(c, 300, 256 - 230), 0x000000U);
    // Cleared by the owner, the next drawing shows the profile alone.
    c.m_pMaskRed = c.m_pMaskGreen = c.m_pMaskBlue = nullptr;
    c.DrawVisibleRange();
    EXPECT_EQ(At(c, 3, 256 - 230), 0x000000U);
    EXPECT_EQ(At(c, 3, 256 - 185), 0x000000U);
}

TEST_F(LpfFixture, FailedAndLinkedPrinting) {
    plat::testing::TempRoot root;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    controlstest::PdfPrintDialog unwritable(root.sub("missing/folder/profile.pdf"));
    controlstest::Recording failing(&unwritable);
    CLPFControle c;
    CLPFControle partner;
    Make(c, 5000);
    Make(partner, 5000);
    c.OnPrint(0);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].caption, "Printer Section");
    EXPECT_EQ(prompt.Asked()[0].text, "Unable to print");

    controlstest::PdfPrintDialog dialog(root.sub("linked.pdf"));
    controlstest::Recording recording(&dialog);
    c.m_pRangePartner = &partner;
    c.m_pPrintPartner2 = &partner;
    c.OnPrint(1);
    ASSERT_EQ(recording.journal.documents.size(), 1u);
    EXPECT_EQ(recording.journal.documents[0].pages, 1);
    EXPECT_EQ(prompt.Asked().size(), 1u);
}

TEST_F(LpfFixture, SegmentNavigationFindsMarkedSamples) {
    CLPFControle c;
    Make(c, 4000);
    // Segments of 500 samples; marked (non-zero) samples only at 1100..1799.
    std::vector<uint8_t> marks(4000, 0);
    std::fill(marks.begin() + 1100, marks.begin() + 1800, 1);
    c.SetProfileData(marks.data(), 4000, false);
    const int ends[kSegmentEnds] = {500, 1000, 1500, 2000, 2500, 3000, 3500};
    c.SetSegmentBorders(ends);

    struct Case {
        const char* what;
        std::function<void()> go;
        int zoom;
        int center;
    };
    const std::vector<Case> cases = {
        {"view start", [&] { c.ViewSegmentStart(2, 8, ends); }, 8, 4000 / 16 + 1000},
        {"view end", [&] { c.ViewSegmentEnd(2, 8, ends); }, 8, 1500 - 4000 / 16},
        {"last view end", [&] { c.ViewSegmentEnd(7, 4, ends); }, 4, 4000 - 4000 / 8},
        // The last marked sample of segment 3 is 1799: the view ends 50 after it.
        {"border at end", [&] { c.ShowSegmentBorder(3, true, 0); }, 64, 1849 - 4000 / 64 / 2},
        // The first marked sample of segment 2 searched from its start + 5.
        {"border at start", [&] { c.ShowSegmentBorder(1, false, 1); }, 32, 1050 + 4000 / 32 / 2},
        {"edge at start", [&] { c.ShowSegmentEdge(2, true, 0); }, 32, 1050 + 4000 / 32 / 2},
        {"edge at end", [&] { c.ShowSegmentEdge(3, false, 1); }, 16, 1849 - 4000 / 16 / 2},
        {"go to start", [&] { c.GoToSegment(2, true, 0); }, 16, 1000 + 4000 / 16 / 2},
        {"go to end", [&] { c.GoToSegment(3, false, 0); }, 16, 1899 - 4000 / 16 / 2},
    };
    for (const Case& k : cases) {
        c.SetZoom(1);
        c.m_iCenter = 7;
        k.go();
        EXPECT_EQ(c.m_iZoom, k.zoom) << k.what;
        EXPECT_EQ(c.m_iCenter, k.center) << k.what;
    }
    // Nothing marked in segment 0: the view stays.
    c.SetZoom(1);
    c.m_iCenter = 7;
    c.ShowSegmentEdge(0, true, 0);
    c.GoToSegment(0, false, 0);
    EXPECT_EQ(c.m_iZoom, 1);
    EXPECT_EQ(c.m_iCenter, 7);
    // A one-shot zoom, halved, and the low resolution's fourfold zoom.
    c.m_iNextZoom = 64;
    c.m_bHalveZoom = true;
    c.GoToSegment(2, true, 1);
    EXPECT_EQ(c.m_iZoom, 16);
    EXPECT_EQ(c.m_iNextZoom, -1000000000);
    c.m_bHalveZoom = false;
    c.m_iResolution = 200;
    c.GoToSegment(2, true, 0);
    EXPECT_EQ(c.m_iZoom, 64);
    EXPECT_EQ(c.m_iCenter, 1000 + 50 + 4000 / 64 / 2);
}

TEST_F(LpfFixture, ColumnOverlaysMarkersSampleValuesAndRangeText) {
    CLPFControle c;
    c.m_iMode = 1;
    std::vector<uint8_t> markers(5000, 0);
    markers[1234] = 3;  // light blue
    c.m_pMarkerBytes = markers.data();
    c.m_iMarkerCount = 5000;
    c.m_bMarkersOn = true;
    std::vector<int> values(5000, 40);
    c.m_pSampleValues = values.data();
    c.m_iSegmentReference[7] = 80;  // no segment ends lie above any sample: all are in segment 7
    c.m_iMarkB1 = 3000;
    c.m_iTextRangeFirst = 2000;
    c.m_iTextRangeLast = 2500;
    c.m_iCurveColor = 0;
    c.m_strRangeText = "range";
    controlstest::Recording recording;
    Make(c, 5000);
    EXPECT_EQ(At(c, 123, 10), 0xFF6464U);
    // Sample value 40 as a red pixel; 50 percent of its reference in green 50.
    EXPECT_EQ(At(c, 10, 256 - 40), kRed);
    EXPECT_EQ(At(c, 10, 256 - 50), Rgb(0, 50, 0));
    // Range B dotted: dashes of five rows every ten, starting at the top.
    EXPECT_EQ(At(c, 300, 0), kRed);
    EXPECT_EQ(At(c, 300, 10), kRed);
    EXPECT_NE(At(c, 300, 7), kRed);
    // The curve takes the curve colour inside the text range, whose text is drawn once.
    const int v = 2200 % 200 + 20;
    EXPECT_EQ(At(c, 220, 256 - v), kRed);
    EXPECT_EQ(At(c, 100, 256 - (1000 % 200 + 20)), 0x000000U);
    const CDrawnText* text = recording.texts.Find("range");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->x, kWidth * 7 / 8);
    EXPECT_EQ(text->colour, kRed);
}

TEST_F(LpfFixture, ExtraBuffersDrawTheirSpreadAndTicks) {
    CLPFControle c;
    c.m_iMode = 1;
    c.m_iCurveColor = 1;
    c.setGeometry(0, 0, kWidth, kHeight);
    c.show();
    std::vector<uint8_t> data(5000, 30);
    c.SetProfileData(data.data(), 5000, true);
    ASSERT_NE(c.GetMemDC(), nullptr);
    // The second buffer's constant 0 is drawn as the span 0..1 in the curve
    // pen; the third buffer's 0 as a black tick from row 36 (220) towards
    // row 34 (253 - 220 + 1), its end row not drawn.
    EXPECT_EQ(At(c, 50, 255), kLightGreen);
    EXPECT_EQ(At(c, 50, 36), 0x000000U);
    EXPECT_EQ(At(c, 50, 35), 0x000000U);
    EXPECT_EQ(At(c, 50, 34), 0xFFFFFFU);
    EXPECT_EQ(At(c, 50, 40), 0xFFFFFFU);
}

TEST_F(LpfFixture, ZeroSizeControlHasNoPicture) {
    CLPFControle c;
    c.setGeometry(0, 0, 0, 0);
    std::vector<uint8_t> data(500, 7);
    c.SetProfileData(data.data(), 500, false);
    EXPECT_EQ(c.GetMemDC(), nullptr);
    EXPECT_EQ(c.GetIndexAtPosition(3), -1);
}

// A profile that reaches both ends of the scale, with steps and single
// extreme samples, so that the columns' lines start and end everywhere.
std::vector<uint8_t> BusyProfile(int length) {
    std::vector<uint8_t> data(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        data[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 37 + (i / 7) * 91) % 256);
    for (int i = 0; i < length; i += 331)
        data[static_cast<size_t>(i)] = i % 2 ? 255 : 0;
    return data;
}

// The profile drawn into a picture of its own; `clipped` draws through a
// clip of the whole picture, where the columns are drawn as lines.
QImage DrawnPicture(CLPFControle& c, int w, int h, int zoom, int center, bool clipped) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    BeginGdiState(p);
    if (clipped)
        p.setClipRect(QRect(0, 0, w, h));
    const int half = c.Length() / zoom / 2;
    c.DrawProfile(&p, w, h, c.Profile(), c.Length(), center - half, center + half, zoom);
    p.end();
    return image;
}

TEST_F(LpfFixture, FilledColumnsGiveThePictureOfDrawnLines) {
    const std::vector<uint8_t> busy = BusyProfile(5000);
    const std::vector<uint8_t> other = BusyProfile(5003);
    std::vector<uint8_t> markers(5000, 0);
    for (int i = 100; i < 5000; i += 97)
        markers[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 8);
    const int ends[kSegmentEnds] = {700, 1400, 2100, 2800, 3500, 4200, 4900};
    struct Case {
        const char* name;
        int mode;
        int zoom;
        int center;
        int height;
        bool curves;
        bool extras;
        bool references = false;
    };
    const Case cases[] = {
        {"mode 0, whole line", 0, 1, 2500, 256, false, false},
        {"mode 0, zoomed, drawn leftwards", 0, 8, 4200, 100, false, false},
        {"mode 1 with text range and extra buffers", 1, 2, 1800, 137, false, true},
        {"mode 5, zoomed past the samples", 5, 64, 300, 64, false, true},
        {"centred signed view", 3, 4, 2000, 121, false, false},
        {"colour curves", 1, 1, 2500, 200, true, false},
        {"reference curves on their brush", 1, 2, 3000, 180, false, false, true},
        {"a picture two rows high", 0, 1, 2500, 2, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CLPFControle c;
        c.m_iMode = k.mode;
        c.m_iMarkA1 = 1234;
        c.m_iMarkA2 = 3100;
        c.m_iMarkB1 = 2222;
        c.m_iMarkB2 = 4400;
        c.m_pMarkerBytes = markers.data();
        c.m_iMarkerCount = 5000;
        c.m_bMarkersOn = true;
        c.SetSegmentBorders(ends);
        for (int cam = 0; cam < 8; ++cam) {
            c.SetCameraRange(cam, 0, cam * 600 + 50);
            c.SetCameraRange(cam, 1, cam * 600 + 550);
        }
        c.m_iTextRangeFirst = 1500;
        c.m_iTextRangeLast = 2600;
        c.m_iCurveColor = 2;
        c.m_strRangeText = "range";
        if (k.references) {
            c.m_pRefRed = other.data();
            c.m_pRefBlue = busy.data();
            c.m_iRefBrush = 3;
        }
        if (k.curves) {
            c.m_pCurveRed = busy.data();
            c.m_pCurveGreen = markers.data();
            c.m_pCurveBlue = other.data() + 3;
        }
        c.setGeometry(0, 0, kWidth, k.height);
        c.SetProfileData(busy.data(), 5000, k.extras);
        const QImage filled = DrawnPicture(c, kWidth, k.height, k.zoom, k.center, false);
        const QImage drawn = DrawnPicture(c, kWidth, k.height, k.zoom, k.center, true);
        EXPECT_EQ(filled, drawn);
        // Not a blank picture.
        int drawnPixels = 0;
        for (int y = 0; y < k.height; ++y)
            for (int x = 0; x < kWidth; ++x)
                drawnPixels += filled.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_GT(drawnPixels, std::min(k.height * kWidth / 2, 2 * kWidth));
    }
}

TEST_F(LpfFixture, HeldControlIsDrawnOnceWithItsPartnersRanges) {
    // The same feed of an overview and two detail views reporting to it,
    // once drawn at each step and once with the overview held.
    struct Views {
        CLPFControle overview, left, right;
    };
    const std::vector<uint8_t> next = BusyProfile(5000);
    auto prepare = [&](Views& v) { MakeLinkedViews(v.overview, v.left, v.right); };
    auto feed = [&](Views& v) {
        v.overview.SetProfileData(next.data(), 5000, false);
        v.right.SetProfileData(next.data(), 5000, false);
        v.left.SetProfileData(next.data(), 5000, false);
    };
    Views each, held;
    prepare(each);
    prepare(held);
    feed(each);
    const QImage before = held.overview.GetMemDC()->copy();
    held.overview.HoldDrawing();
    held.overview.HoldDrawing();
    feed(held);
    held.overview.ReleaseDrawing();
    // Still held once: nothing drawn yet, the ranges already reported.
    EXPECT_EQ(*held.overview.GetMemDC(), before);
    EXPECT_EQ(held.overview.m_iMarkA1, 1000 - 5000 / 8 / 2);
    EXPECT_EQ(held.overview.m_iMarkB2, 4000 + 5000 / 16 / 2);
    held.overview.ReleaseDrawing();
    EXPECT_NE(*held.overview.GetMemDC(), before);
    EXPECT_EQ(*held.overview.GetMemDC(), *each.overview.GetMemDC());
    EXPECT_EQ(held.overview.ColumnSamples(), each.overview.ColumnSamples());
    EXPECT_EQ(*held.left.GetMemDC(), *each.left.GetMemDC());
    EXPECT_EQ(*held.right.GetMemDC(), *each.right.GetMemDC());
    // A release without a drawing asked for draws nothing; an extra release is ignored.
    QPainter(held.overview.GetMemDC()).fillRect(0, 0, 10, 10, Qt::blue);
    const QImage marked = held.overview.GetMemDC()->copy();
    held.overview.HoldDrawing();
    held.overview.ReleaseDrawing();
    held.overview.ReleaseDrawing();
    EXPECT_EQ(*held.overview.GetMemDC(), marked);
    held.overview.DrawVisibleRange();
    EXPECT_EQ(*held.overview.GetMemDC(), *each.overview.GetMemDC());
}

TEST_F(LpfFixture, PacedViewsShowTheNewestLineOfTheirFrames) {
    // An overview and two detail views fed line after line, once drawn at
    // each line and once paced: what a paced view shows is the drawing of
    // the line of its last frame, and what it is grabbed with, flushed or
    // fed at the next frame the drawing of its newest line.
    plat::ScopedManualClock clock;
    struct Views {
        CLPFControle overview, left, right;
        std::vector<CLPFControle*> All() { return {&overview, &left, &right}; }
    };
    auto prepare = [&](Views& v) { MakeLinkedViews(v.overview, v.left, v.right); };
    std::vector<std::vector<uint8_t>> lines;
    for (int k = 0; k < 5; ++k) {
        std::vector<uint8_t> line = BusyProfile(5000);
        std::rotate(line.begin(), line.begin() + 613 * k, line.end());
        lines.push_back(std::move(line));
    }
    auto feed = [&](Views& v, const std::vector<uint8_t>& line) {
        v.overview.HoldDrawing();
        for (CLPFControle* c : v.All())
            c->SetProfileData(line.data(), 5000, false);
        v.overview.ReleaseDrawing();
    };
    auto shown = [](CLPFControle& c) { return c.grab().toImage(); };
    Views each, paced;
    prepare(each);
    prepare(paced);
    CDrawPacer pacer;
    for (CLPFControle* c : paced.All())
        c->SetDrawPacer(&pacer);
    auto expectSame = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(*paced.overview.GetMemDC(), *each.overview.GetMemDC());
        EXPECT_EQ(*paced.left.GetMemDC(), *each.left.GetMemDC());
        EXPECT_EQ(*paced.right.GetMemDC(), *each.right.GetMemDC());
        EXPECT_EQ(paced.overview.ColumnSamples(), each.overview.ColumnSamples());
        EXPECT_EQ(paced.overview.m_iMarkA1, each.overview.m_iMarkA1);
        EXPECT_EQ(paced.overview.m_iMarkB2, each.overview.m_iMarkB2);
    };
    // The first pass opens a frame.
    ASSERT_TRUE(pacer.BeginPass());
    feed(paced, lines[0]);
    feed(each, lines[0]);
    expectSame("first frame");
    const QImage frame = shown(paced.left);
    // Within the frame the line waits; a paint shows the frame's drawing.
    clock.clock().Advance(CDrawPacer::kFrameMs - 1);
    ASSERT_FALSE(pacer.BeginPass());
    feed(paced, lines[1]);
    feed(each, lines[1]);
    for (CLPFControle* c : paced.All())
        EXPECT_TRUE(c->DrawingWaitsForFrame());
    paced.left.repaint();
    EXPECT_EQ(shown(paced.left), frame);
    EXPECT_NE(shown(each.left), frame);
    // The next frame draws its own line, the newest.
    clock.clock().Advance(1);
    ASSERT_TRUE(pacer.BeginPass());
    feed(paced, lines[2]);
    feed(each, lines[2]);
    for (CLPFControle* c : paced.All())
        EXPECT_FALSE(c->DrawingWaitsForFrame());
    expectSame("next frame");
    EXPECT_EQ(shown(paced.left), shown(each.left));
    // A flush between frames draws the newest line; so does a grab of the
    // cached picture.
    clock.clock().Advance(1);
    ASSERT_FALSE(pacer.BeginPass());
    feed(paced, lines[3]);
    feed(each, lines[3]);
    paced.overview.HoldDrawing();
    EXPECT_TRUE(paced.right.FlushDrawing());
    EXPECT_TRUE(paced.left.FlushDrawing());
    // The detail views' range reports have the overview drawn at its release.
    paced.overview.ReleaseDrawing();
    EXPECT_FALSE(paced.overview.DrawingWaitsForFrame());
    EXPECT_FALSE(paced.overview.FlushDrawing());
    EXPECT_EQ(shown(paced.left), shown(each.left));
    expectSame("flushed");
    ASSERT_FALSE(pacer.BeginPass());
    feed(paced, lines[4]);
    feed(each, lines[4]);
    expectSame("grabbed");
    // Switched off, every pass draws.
    pacer.SetOn(false);
    EXPECT_TRUE(pacer.BeginPass());
    feed(paced, lines[0]);
    feed(each, lines[0]);
    for (CLPFControle* c : paced.All())
        EXPECT_FALSE(c->DrawingWaitsForFrame());
    expectSame("off");
}

TEST_F(LpfFixture, PacedLineThatWaitsIsDrawnWhenEventsAreHandled) {
    // A loop that pauses behind a box handles events but feeds no frame:
    // its last line is drawn two frame times later.
    plat::ScopedManualClock clock;
    CLPFControle paced, each;
    Make(paced, 5000);
    Make(each, 5000);
    CDrawPacer pacer;
    paced.SetDrawPacer(&pacer);
    ASSERT_TRUE(pacer.BeginPass());
    ASSERT_FALSE(pacer.BeginPass());
    const std::vector<uint8_t> line = BusyProfile(5000);
    paced.SetProfileData(line.data(), 5000, false);
    each.SetProfileData(line.data(), 5000, false);
    ASSERT_TRUE(paced.DrawingWaitsForFrame());
    for (int i = 0; i < 500 && paced.DrawingWaitsForFrame(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(paced.DrawingWaitsForFrame());
    EXPECT_EQ(paced.grab().toImage(), each.grab().toImage());
}

TEST(PadText15, PadsToFifteen) {
    std::string s = "Gain";
    EXPECT_EQ(PadText15(s), 15);
}

}  // namespace
