// The CIS position adjustment dialog on lines the test feeds in: the edge
// views alone without a colour, the CIS views with one, blanking, "&Clear
// markers", and the wind-down that records the six ends once, in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "ControlTestSupport.h"
#include "pictures/Picture.h"
#include "platform/clock.h"
#include "sidetrim/cis/A2CISMeasurement.h"
#include "sidetrim/cis/A2CISPositionAdjustmentDialog.h"

namespace {

using namespace sidetrim;
using Dialog = CA2CISPositionAdjustmentDialog;

// Three CIS of 1200 pixels (600 dpi); edge e's bars have the contrast
// base + 10 * e.
void FillLine(CPicture& pic, int base)
{
    const int width = 3 * 1200;
    // The buffer is made on the first call only; later calls overwrite its pixels, so the
    // picture's address and size stay the same while a dialog holds it.
    if (!pic.m_Buffer) {
        pic.m_Buffer = new uint8_t[static_cast<size_t>(width) * 3];
        pic.m_iLength = width * 3;
        pic.m_iWidth = width;
        pic.m_iHeight = 1;
        pic.m_iResolution = 600;
        pic.m_PicData = PIC_RGB;
    }
    for (int x = 0; x < width; ++x) {
        const int cis = x / 1200;
        // Each half of a CIS belongs to one edge: x = 1800 lies in CIS 1 at its pixel 600, which
        // gives edge 3.
        const int edge = 2 * cis + ((x % 1200) >= 600 ? 1 : 0);
        // Multiplying before dividing keeps the peak exact. With base 100, edge 3 swings by 130,
        // from 20 at x % 8 == 4 to 150 at x % 8 == 0, so the views should report just 130.
        const int amp = (base + 10 * edge) * std::abs(x % 8 - 4) / 4;
        for (int c = 0; c < 3; ++c)
            pic.m_Buffer[x * 3 + c] = static_cast<uint8_t>(20 + amp);
    }
}

struct PositionDialog : ::testing::Test {
    void SetUp() override
    {
        controlstest::App();
        results.Reset();
        m.m_pResults = &results;
        dialog = std::make_unique<Dialog>(m);
        CisDialogSteps steps;
        steps.setUp = [this] { return setUpResult; };
        // The callback runs before the line is drawn. A contrast set in it already applies to line
        // n, while the view states it reads still come from line n - 1.
        steps.readNext = [this] {
            ++lines;
            if (onLine)
                onLine(lines);
            FillLine(pic, contrast);
            return 0;
        };
        steps.picture = [this] { return &pic; };
        steps.stopScanning = [this] { ++stops; };
        steps.waitReady = [] {};
        steps.refeedAndAdjust = [this] { ++refeeds; };
        dialog->SetSteps(steps);
        dialog->OnInitDialog();
    }
    // Once set-up succeeds, this returns only after the loop has ended. readNext never reports a
    // failure, so onLine has to call OnExit or reject at some line.
    void Run() { dialog->OnTimer(Dialog::kStartTimer); }

    plat::ScopedManualClock clock;
    CResults_A2CISPositionAdjustment results;
    CA2CISMeasurement m;
    CPicture pic;
    // Declared after pic, m and results, so it is destroyed before the objects it works on.
    std::unique_ptr<Dialog> dialog;
    std::function<void(int)> onLine;
    int setUpResult = 0;
    int contrast = 100;
    int lines = 0, stops = 0, refeeds = 0;
};

TEST_F(PositionDialog, EdgeViewsOnlyThenTheCisViewsInGreenThenBlank)
{
    int edgeDrawnAt3 = -1;
    onLine = [&](int n) {
        if (n == 3) {
            edgeDrawnAt3 = dialog->EdgeView(0).m_State.now[1];
            dialog->OnColourBox(2, true);
        }
        if (n == 5) {
            EXPECT_EQ(dialog->CisView(1).m_State.colour, 2);
            EXPECT_TRUE(dialog->CisView(1).m_Last.found);
            EXPECT_TRUE(dialog->IsChecked(Dialog::kGreen));
            EXPECT_FALSE(dialog->IsChecked(Dialog::kRed));
            dialog->OnColourBox(2, false);
        }
        if (n == 7)
            dialog->OnExit();
    };
    EXPECT_EQ(dialog->CisView(0).m_pPicture, nullptr);
    Run();
    EXPECT_EQ(edgeDrawnAt3, 100);
    // The CIS views were blanked by the box going off.
    EXPECT_EQ(dialog->CisView(1).m_pPicture, nullptr);
    EXPECT_EQ(dialog->CisView(1).m_State.colour, 0);
    EXPECT_EQ(dialog->Colour(), 0);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(refeeds, 0);
    // CIS C's edges sit 7 mm (165 pixels at 600 dpi) further in.
    EXPECT_EQ(dialog->EdgeView(5).m_State.offset, 165);
    // 7 mm * 600 / 25.4 is 165.35, kept as 165 whole pixels.
    EXPECT_EQ(dialog->CisView(2).m_State.margin, 165);
}

TEST_F(PositionDialog, EndingWhileMeasuringRecordsTheSixEndsOnceInOrder)
{
    onLine = [&](int n) {
        if (n == 20)
            dialog->OnExit();
    };
    Run();
    EXPECT_FALSE(dialog->IsEnabled(Dialog::kExit));
    EXPECT_FALSE(dialog->IsEnabled(Dialog::kClearMarkers));
    EXPECT_FALSE(dialog->IsShown(Dialog::kLoad));
    ASSERT_EQ(results.m_vecFocusValue.size(), 18u);
    ASSERT_EQ(results.m_vecLowerLimit.size(), 18u);
    ASSERT_EQ(results.m_vecUpperLimit.size(), 18u);
    // Three values per end, one for each colour: edge 4 fills indices 12 to 14 with 140. Exactly
    // 18 entries show that the wind-down appended them a single time.
    for (int e = 0; e < 6; ++e)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(results.m_vecFocusValue[static_cast<size_t>(3 * e + c)], 100 + 10 * e) << e;
    EXPECT_FALSE(m.m_bScanning);
}

TEST_F(PositionDialog, ClearMarkersRestartsTheMinimumAndMaximumFromTheNextLine)
{
    onLine = [&](int n) {
        contrast = n <= 3 ? 60 : n <= 6 ? 120 : 90;
        if (n == 7)
            dialog->OnClearMarkers();
        if (n == 9)
            dialog->OnExit();
    };
    Run();
    EXPECT_EQ(dialog->EdgeView(0).m_State.nowMin[0], 90);
    EXPECT_EQ(dialog->EdgeView(0).m_State.nowMax[0], 90);
    EXPECT_EQ(results.m_vecLowerLimit[0], 90);
}

TEST_F(PositionDialog, EscEndsTheLoopAsExitDoes)
{
    onLine = [&](int n) {
        if (n == 4) {
            dialog->reject();
            dialog->reject();
        }
    };
    Run();
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(results.m_vecFocusValue.size(), 18u);
    EXPECT_EQ(refeeds, 0);
}

TEST_F(PositionDialog, AFailedSetUpStartsNoLoopAndExitRefeeds)
{
    setUpResult = 40963;
    Run();
    EXPECT_EQ(lines, 0);
    EXPECT_TRUE(dialog->EdgeView(0).m_bPleaseWait);
    EXPECT_TRUE(results.m_vecFocusValue.empty());
    // With no loop running there is no wind-down to wait for, so the exit itself refeeds; the
    // tests that end a running loop expect no refeed.
    dialog->OnExit();
    EXPECT_EQ(refeeds, 1);
}

TEST_F(PositionDialog, ElapsedTimeOnThePlatformClock)
{
    onLine = [&](int n) {
        // 373 lines of 10 s make 3730 s, or 01:02:10, which takes the text past the hour and tests
        // the carry into all three fields.
        clock.clock().Advance(10000);
        if (n == 373)
            dialog->OnExit();
    };
    Run();
    const uint64_t s = clock.clock().NowMs() / 1000 - dialog->StartSeconds();
    ASSERT_GE(s, 3730u);
    char want[64];
    std::snprintf(want, sizeof want, "Elapsed: %02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
    EXPECT_EQ(dialog->Text(Dialog::kElapsed).toStdString(), want);
    EXPECT_EQ(dialog->Text(Dialog::kElapsed).left(12).toStdString(), "Elapsed: 01:");
}

}  // namespace
