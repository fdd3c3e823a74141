// K-plate detection on drawn lines through the scripted stand-in library:
// the walk and the dip rule, the lines, the level sums over the stable
// scans, and the levels on the wire.
#include <cmath>

#include "CameraAlignmentRig.h"
#include "Sharedstate/RunFlags.h"

namespace camaligntest {
namespace {

// Draws K-plates, three dark lines beside the black area at either end of a scan line, and checks
// how C3X_KPlate finds and measures them. Find_Position sets the pixel range of a side, which
// Find_Lines and Find_WhitePatchIntensity then use, so it has to run first. The measurement adds
// levels to sums and counts, and Save_PatchValues divides them and writes the means to the
// scanner. Results of the search are 0 for found and 2 for not found. Positions that were not
// found stay at -1.
constexpr uint8_t kBlack = 10;
constexpr uint8_t kWhite = 200;
constexpr uint8_t kDark = 20;

// A K-plate drawn on the line: three dark lines, each `width` pixels.
struct Plate {
    // Each position is the edge met first when walking in from that side: the lowest index of a
    // line on the left plate, the highest on the right one.
    int first = 0, second = 0, third = 0, width = 0;
};

// Keeps the drawn plate positions next to the scan, so that tests compare results with what was
// painted instead of with fixed pixel numbers.
class KPlateTest : public CamAlignTest {
protected:
    // Four cameras of 9 inches at dpi, each with its black area at pixels
    // 10..69; the left K-plate after camera A's black area, the right one at
    // the end of the line, and white between.
    void FourCameras(CContScan& scan, int dpi, int lineWidth, uint8_t white = kWhite, uint8_t dark = kDark)
    {
        SetResolution(dpi);
        SetCameras(4);
        // Each pair is a start within the camera and a width, here pixels 10 to 69 of every
        // camera.
        SetBlackAreas({{10, 60}, {10, 60}, {10, 60}, {10, 60}});
        const int camera = 9 * dpi;
        MakeLine(scan, dpi, {camera, camera, camera, camera}, true, white);
        for (int c = 0; c < 4; ++c)
            Paint(scan, c * camera + 10, c * camera + 70, kBlack);
        m_left = {70 + dpi / 6, 0, 0, lineWidth};
        // At 600 dpi the left lines begin at 170, 190 and 237: 0.86 mm rounds to 20 pixels and 2
        // mm to 47. At 300 dpi they begin at 120, 130 and 154.
        m_left.second = m_left.first + RoundToInt(0.86 * dpi / 25.4);
        m_left.third = m_left.second + RoundToInt(2.0 * dpi / 25.4);
        const int w = 4 * camera;
        m_right = {w - 1 - (70 + dpi / 6), 0, 0, lineWidth};  // the highest index of each line
        m_right.second = m_right.first - RoundToInt(0.86 * dpi / 25.4);
        m_right.third = m_right.second - RoundToInt(2.0 * dpi / 25.4);
        for (int start : {m_left.first, m_left.second, m_left.third})
            Paint(scan, start, start + lineWidth, dark);
        // Here the start is derived from the last dark pixel, since Paint excludes its end; this
        // makes the right plate a mirror image of the left.
        for (int last : {m_right.first, m_right.second, m_right.third})
            Paint(scan, last - lineWidth + 1, last + 1, dark);
    }

    Plate m_left, m_right;
};

TEST_F(KPlateTest, BothPositionsEndAtTheThirdDipAndTheLinesAreTheFirstTwo)
{
    CContScan scan(&m_s);
    FourCameras(scan, 600, 7);
    C3X_KPlate k;
    ASSERT_EQ(k.Find_Position(scan, 0, 0), 0);
    // The range starts 4 pixels after the black area, whose last pixel is 69.
    EXPECT_EQ(k.m_iStart_Camera_A, 74);
    // The stop is the pixel where the third dip begins, 237, not the one where it has become long
    // enough to count.
    EXPECT_EQ(k.m_iStop_Camera_A, m_left.third);
    ASSERT_EQ(k.Find_Position(scan, 3, 2), 0);
    // The right walk runs towards lower indexes, so it meets the third line at its highest pixel,
    // 21362, and that becomes the start of the range. The stop is the last pixel of the line,
    // 21599.
    EXPECT_EQ(k.m_iStart_EndCamera, m_right.third);
    EXPECT_EQ(k.m_iStop_EndCamera, scan.m_Pic.m_iWidth - 1);

    ASSERT_EQ(k.Find_Lines(scan, 0, 0, 1), 0);
    // Edges half a pixel outside the dark run (the limit lies midway).
    EXPECT_DOUBLE_EQ(k.m_dLines_Start[0][0], m_left.first - 0.5);
    EXPECT_DOUBLE_EQ(k.m_dLines_Stop[0][0], m_left.first + 7 - 0.5);
    EXPECT_DOUBLE_EQ(k.m_dLines_Center[0][0], m_left.first + 3.0);
    EXPECT_DOUBLE_EQ(k.m_dLines_Center[0][1], m_left.second + 3.0);
    ASSERT_EQ(k.Find_Lines(scan, 3, 2, 1), 0);
    // On the right the first line in index order is the second from the end.
    EXPECT_DOUBLE_EQ(k.m_dLines_Center[1][0], m_right.second - 3.0);
    EXPECT_DOUBLE_EQ(k.m_dLines_Center[1][1], m_right.first - 3.0);
    EXPECT_TRUE(Logged("Dib_Starting: iDipLeft 1, eSide 0, index " + std::to_string(m_left.third) + " "));
    EXPECT_TRUE(Logged("iCamera 0, iColor 1, iSide 0, iStart 74, iStop " + std::to_string(m_left.third) +
                       ", iLimit 110"));
}

TEST_F(KPlateTest, ADarkRunNeedsADipsWorthOfPixelsAtEachResolution)
{
    struct Case {
        int dpi, width, result;
    };
    // The pairs sit on both sides of the shortest accepted dip: 2 pixels at 300 dpi, 4 at 600 and
    // 9 at 1200. One pixel less and the line is overlooked.
    const Case cases[] = {
        {300, 2, 0}, {300, 1, 2}, {600, 4, 0}, {600, 3, 2}, {1200, 9, 0}, {1200, 8, 2},
    };
    for (const Case& c : cases) {
        CContScan scan(&m_s);
        FourCameras(scan, c.dpi, c.width);
        C3X_KPlate k;
        EXPECT_EQ(k.Find_Position(scan, 0, 0), c.result) << c.dpi << " dpi, " << c.width << " pixels";
        // A failed search leaves the stop at -1, so no partial result is taken for a position.
        EXPECT_EQ(k.m_iStop_Camera_A, c.result == 0 ? m_left.third : -1);
    }
}

TEST_F(KPlateTest, ADipEndsOnlyWhereThePixelAndTheOneTwoFurtherAreBright)
{
    struct Case {
        int gap;           // bright pixels inside the first line
        bool thirdIsLine3;  // else the line's second half counts as a dip of its own
    };
    // The halves are dark from 170 to 173 and again after the gap. With one bright pixel, 174 is
    // bright but 176 is dark, so the dip goes on and the line counts once. With three, 174 and 176
    // are both bright, the dip ends, and the second half counts as another; the third dip is then
    // the plate's second line.
    for (const Case& c : {Case{1, true}, Case{3, false}}) {
        CContScan scan(&m_s);
        FourCameras(scan, 600, 4);
        // The first line becomes 4 dark, `gap` bright, 4 dark.
        Paint(scan, m_left.first + 4, m_left.first + 4 + c.gap, kWhite);
        Paint(scan, m_left.first + 4 + c.gap, m_left.first + 8 + c.gap, kDark);
        C3X_KPlate k;
        ASSERT_EQ(k.Find_Position(scan, 0, 0), 0) << c.gap;
        EXPECT_EQ(k.m_iStop_Camera_A, c.thirdIsLine3 ? m_left.third : m_left.second) << c.gap;
    }
}

TEST_F(KPlateTest, ALimitOfFourteenOrLessIsNotFoundBeforeAnyWalk)
{
    struct Case {
        uint8_t white;
        int result;
    };
    // Black 0: the limit is two thirds of the white.
    for (const Case& c : {Case{21, 2}, Case{23, 0}}) {
        CContScan scan(&m_s);
        FourCameras(scan, 600, 7, c.white, 0);
        // FourCameras paints the black areas with 10, which would change the limit, so they are
        // set to 0 here.
        for (int cam = 0; cam < 4; ++cam)
            Paint(scan, cam * 5400 + 10, cam * 5400 + 70, 0);
        C3X_KPlate k;
        FreshLog("white" + std::to_string(c.white));
        EXPECT_EQ(k.Find_Position(scan, 0, 0), c.result) << int(c.white);
        EXPECT_EQ(LoggedContaining("ERROR_3X_K_NOT_FOUND (iLimit)"), c.result != 0);
        // The walk logs its start only when the limit was accepted; its absence shows that the
        // refusal came first.
        EXPECT_EQ(LoggedContaining("Dib_Starting"), c.result == 0);
    }
}

TEST_F(KPlateTest, BadBlackAreasAndWalksLeavingTheLineAreNotFound)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> black;
        int cameras;
        int camera, side;
        int result;
        const char* logged;
    };
    // The pairs are start and width. Ten pixels or fewer are refused by their number, eleven pass
    // that check but leave nothing to average, and twelve are the fewest that work. In the case
    // beyond the last camera the area would run from 21590 to 21649 on a line of 21600 pixels.
    const Case cases[] = {
        {"ten pixels", {{10, 10}, {10, 60}, {10, 60}, {10, 60}}, 4, 0, 0, 2, "black area of camera A has 10 pixels"},
        {"eleven pixels: nothing left to average", {{10, 11}, {10, 60}, {10, 60}, {10, 60}}, 4, 0, 0, 2,
         "(black area outside the line)"},
        {"twelve pixels", {{10, 12}, {10, 60}, {10, 60}, {10, 60}}, 4, 0, 0, 0, "Dib_Starting"},
        {"stop before start", {{10, 0}, {10, 60}, {10, 60}, {10, 60}}, 4, 0, 0, 2, "has 0 pixels"},
        {"beyond the last camera", {{10, 60}, {10, 60}, {10, 60}, {5390, 60}}, 4, 3, 2, 2,
         "(black area outside the line)"},
        {"no such camera", {{10, 60}, {10, 60}, {10, 60}, {10, 60}}, 4, 5, 2, 2, "(no such camera)"},
    };
    for (const Case& c : cases) {
        CContScan scan(&m_s);
        FourCameras(scan, 600, 7);
        SetBlackAreas(c.black);
        for (int cam = 0; cam < 4; ++cam) {
            // The default black area is wiped first, otherwise a narrower one would still be
            // surrounded by black pixels.
            Paint(scan, cam * 5400 + 10, cam * 5400 + 70, kWhite);
            const auto [start, width] = c.black[static_cast<size_t>(cam)];
            // The end is cut off at the camera's border, so that the oversized area of the last
            // camera is not painted past the line.
            Paint(scan, cam * 5400 + start, std::min(cam * 5400 + start + width, (cam + 1) * 5400), kBlack);
        }
        // The index of the case gives each one its own log name, so a message from an earlier case
        // cannot satisfy the check.
        FreshLog(std::string("black") + std::to_string(&c - cases));
        C3X_KPlate k;
        EXPECT_EQ(k.Find_Position(scan, c.camera, c.side), c.result) << c.what;
        EXPECT_TRUE(LoggedContaining(c.logged)) << c.what;
    }

    // One camera and no dips: the right walk would pass the line's first pixel.
    SetCameras(1);
    SetBlackAreas({{10, 60}});
    CContScan scan(&m_s);
    MakeLine(scan, 600, {5400}, true, kWhite);
    Paint(scan, 10, 70, kBlack);
    C3X_KPlate k;
    // Camera 0 is both the first and the last here, so the right side may be searched on it. With
    // no dark lines to stop it the walk would go on below pixel 0.
    EXPECT_EQ(k.Find_Position(scan, 0, 2), 2);
    EXPECT_TRUE(LoggedContaining("(walk leaves the line)"));
    EXPECT_EQ(k.m_iStart_EndCamera, -1);
    // A failed read of the black areas.
    m_scanner.lastAsc = 0x2400;
    m_itemFailure[6] = 2;
    // A scanner failure also comes back as 2; the caller cannot tell it from a missing plate by
    // the result alone.
    EXPECT_EQ(k.Find_Position(scan, 0, 0), 2);
}

TEST_F(KPlateTest, AnEmptyAreaUsesTheLimit127AndFindsNoLines)
{
    CContScan scan(&m_s);
    FourCameras(scan, 600, 7);
    C3X_KPlate k;
    // Find_Position has not run, so the range is still -1 to -1 and there are no pixels to derive
    // a limit from.
    EXPECT_EQ(k.Find_Lines(scan, 0, 0, 1), 2);
    EXPECT_TRUE(LoggedContaining("iStart -1, iStop -1, iLimit 127"));
    EXPECT_TRUE(LoggedContaining("C3X_KPlate::Find_Lines eError 2"));
    // One line only: the first stays stored.
    k.m_iStart_Camera_A = 74;
    // The range ends where the second line begins, so only the first line is complete in it. The
    // error result does not undo what was stored: callers must check the result before using the
    // centres.
    k.m_iStop_Camera_A = m_left.second;
    EXPECT_EQ(k.Find_Lines(scan, 0, 0, 1), 2);
    EXPECT_DOUBLE_EQ(k.m_dLines_Center[0][0], m_left.first + 3.0);
    EXPECT_EQ(k.m_dLines_Center[0][1], -1.0);
}

TEST_F(KPlateTest, TwelveStableScansAreSummedAfterTheFiftiethStableOne)
{
    CContScan scan(&m_s);
    FourCameras(scan, 300, 3);
    C3X_KPlate k;
    ASSERT_EQ(k.Find_Position(scan, 0, 0), 0);
    ASSERT_EQ(k.Find_Position(scan, 3, 2), 0);
    // The same block answers each image read, so the black levels never change and every scan
    // counts as stable.
    m_scanner.lastRead[0] = {0, Block(scan)};
    // Drops the commands sent by the two searches, so that only the reads of the measurement are
    // counted.
    m_scanner.commands.clear();
    k.Find_WhitePatchIntensity(scan);
    size_t reads = 0;
    for (const Command& c : m_scanner.commands)
        reads += c.op == "read" && c.a == 0 ? 1 : 0;
    // 50 stable scans come first and add nothing to the sums; 12 more are then summed, 62 in all.
    EXPECT_EQ(reads, 62u);
    // Both ends are included, as in the ranges of Find_Position. Green can stand for all three
    // colours because the line is painted grey.
    const auto mean = [&](int first, int last) {
        double sum = 0;
        for (int i = first; i <= last; ++i)
            sum += scan.m_pGreen[static_cast<size_t>(i)];
        return sum / (last - first + 1);
    };
    for (int colour = 0; colour < 3; ++colour) {
        EXPECT_EQ(k.m_iWhitePatchIntensity_Count[0][colour], 12);
        // What is averaged is the whole range found by Find_Position, dark lines included, not
        // only its white pixels.
        EXPECT_NEAR(k.m_dWhitePatchIntensity_Sum[0][colour] / 12, mean(k.m_iStart_Camera_A, k.m_iStop_Camera_A), 1e-9);
        EXPECT_NEAR(k.m_dWhitePatchIntensity_Sum[1][colour] / 12, mean(k.m_iStart_EndCamera, k.m_iStop_EndCamera),
                    1e-9);
        for (int cam = 0; cam < 4; ++cam) {
            EXPECT_EQ(k.m_iBlackPatchIntensity_Count[cam][colour], 12);
            // Twelve scans at a black level of 10 add up to 120 for each camera and colour.
            EXPECT_NEAR(k.m_dBlackPatchIntensity_Sum[cam][colour], 12.0 * kBlack, 1e-9);
        }
    }
    // Only slots 0 to 2 are filled here; the fourth is the one the monochrome case of
    // Save_PatchValues uses.
    EXPECT_EQ(k.m_iWhitePatchIntensity_Count[0][3], 0);

    // A second measurement adds to the sums.
    k.Find_WhitePatchIntensity(scan);
    // Nothing is cleared between measurements: 12 + 12 = 24. Sums and counts grow together, so the
    // mean stays right, but a fresh measurement needs a Reset first.
    EXPECT_EQ(k.m_iBlackPatchIntensity_Count[2][1], 24);
}

TEST_F(KPlateTest, ShortOrUnstableBlocksEndAfter1002ReadsWithNoSums)
{
    struct Case {
        const char* what;
        bool shortBlocks;
        int warningCount;
        bool warned;
    };
    const Case cases[] = {
        {"short blocks count as stable", true, 50, false},
        {"a black level above the limit never settles", false, 50, true},
        {"no warning asked for", false, -1, false},
    };
    for (const Case& c : cases) {
        CContScan scan(&m_s);
        FourCameras(scan, 300, 3);
        C3X_KPlate k;
        ASSERT_EQ(k.Find_Position(scan, 0, 0), 0);
        ASSERT_EQ(k.Find_Position(scan, 3, 2), 0);
        // 100 bytes are far less than a line of 4 * 2700 pixels, so these blocks hold no complete
        // scan to measure.
        if (c.shortBlocks)
            m_scanner.lastRead[0] = {0, Bytes(100, 7)};
        else {
            // 51 lies just above the level of 50 that still passes, so the stable scans are never
            // reached.
            Paint(scan, 5400 + 10, 5400 + 70, 51);  // camera B's black area
            m_scanner.lastRead[0] = {0, Block(scan)};
        }
        // This setting decides whether the operator is told: with 50 the unstable scans raise a
        // notice, with -1 the same scans stay silent.
        k.m_iBlackLevelStableWarningCount = c.warningCount;
        s_notices.clear();
        m_scanner.commands.clear();
        k.Find_WhitePatchIntensity(scan);
        size_t reads = 0;
        for (const Command& cmd : m_scanner.commands)
            reads += cmd.op == "read" && cmd.a == 0 ? 1 : 0;
        // The limit on reads is what ends the loop in all three cases; without it a level that
        // never settles would keep it running forever.
        EXPECT_EQ(reads, 1002u) << c.what;
        EXPECT_EQ(k.m_iWhitePatchIntensity_Count[0][1], 0) << c.what;
        EXPECT_EQ(k.m_iBlackPatchIntensity_Count[0][1], 0) << c.what;
        EXPECT_EQ(!s_notices.empty(), c.warned) << c.what;
        if (c.warned) {
            EXPECT_EQ(s_notices[0].text, "Check log file BlackLevelIsStableCount value!");
            EXPECT_EQ(s_notices[0].kind, plat::NotifyKind::Warning);
        }
        m_scanner.commands.clear();
        // With counts of zero there is no mean to form. Save_PatchValues returns its own error and
        // sends neither white nor black levels, so the scanner keeps what it had.
        EXPECT_EQ(k.Save_PatchValues(m_s), 0x823703D7u) << c.what;
        EXPECT_TRUE(Writes235(1).empty());
        EXPECT_TRUE(Writes235(5).empty());
    }
}

TEST_F(KPlateTest, PatchValuesGoOnTheWireAsTheScannerExpectsThem)
{
    // Fills in a sum of four times the level and a count of 4, so that the mean is the level
    // itself. Starting at colour 3 leaves the first three slots without a measurement.
    const auto fill = [](C3X_KPlate& k, int firstColour, double white, double black, int cameras) {
        for (int side = 0; side < 2; ++side)
            for (int colour = firstColour; colour < 4; ++colour) {
                k.m_dWhitePatchIntensity_Sum[side][colour] = 4 * white;
                k.m_iWhitePatchIntensity_Count[side][colour] = 4;
            }
        for (int cam = 0; cam < cameras; ++cam)
            for (int colour = firstColour; colour < 4; ++colour) {
                k.m_dBlackPatchIntensity_Sum[cam][colour] = 4 * black;
                k.m_iBlackPatchIntensity_Count[cam][colour] = 4;
            }
    };
    SetCameras(2);
    {
        // Colour: a white of 200.25 is C8 40; a black at the limit passes.
        C3X_KPlate k;
        fill(k, 0, 200.25, 50.0, 2);
        EXPECT_EQ(k.Save_PatchValues(m_s), 0u);
        // The number selects writes by their second byte: 1 for the left white levels, 3 for the
        // right ones and 5 for the black levels.
        const auto left = Writes235(1), right = Writes235(3), black = Writes235(5);
        ASSERT_EQ(left.size(), 1u);
        ASSERT_EQ(right.size(), 1u);
        // Each level takes two bytes, the whole part and then 256ths: 200.25 is C8 and 0.25 * 256
        // = 64, or 40 hex.
        EXPECT_EQ(left[0], (Bytes{0, 1, 0xC8, 0x40, 0xC8, 0x40, 0xC8, 0x40, 0xC8, 0x40}));
        EXPECT_EQ(right[0][1], 3);
        ASSERT_EQ(black.size(), 1u);
        // The black block holds four levels for each of the two cameras, so 2 + 2 * 4 * 2 = 18
        // bytes.
        EXPECT_EQ(black[0], (Bytes{0, 5, 0x32, 0, 0x32, 0, 0x32, 0, 0x32, 0, 0x32, 0, 0x32, 0, 0x32, 0, 0x32, 0}));
        EXPECT_FALSE(CCamera::GetGlobalCameraFailed(1));
    }
    {
        // Monochrome: white R, G, B -1.0 (FF 01), black R, G, B 0.
        SetColour(false);
        // Goes with the colour switch just above; the same pair follows at the end of this block,
        // so that the later ones run in colour again.
        m_s.ClearInquiryPages();
        m_scanner.commands.clear();
        C3X_KPlate k;
        fill(k, 3, 180.0, 12.5, 2);
        EXPECT_EQ(k.Save_PatchValues(m_s), 0u);
        const auto left = Writes235(1), black = Writes235(5);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0], (Bytes{0, 1, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xB4, 0x00}));
        ASSERT_EQ(black.size(), 1u);
        // The measured 12.5 is 0C 80, since 0.5 * 256 = 128. It stands in the fourth place of each
        // camera, after three zero levels.
        EXPECT_EQ(black[0], (Bytes{0, 5, 0, 0, 0, 0, 0, 0, 0x0C, 0x80, 0, 0, 0, 0, 0, 0, 0x0C, 0x80}));
        SetColour(true);
        m_s.ClearInquiryPages();
    }
    {
        // One camera above the limit: 990, that camera marked, no black level sent.
        m_scanner.commands.clear();
        C3X_KPlate k;
        fill(k, 0, 200.0, 20.0, 2);
        // One colour of one camera at 50.01 is enough to refuse the black levels, while exactly
        // 50.0 passed above.
        k.m_dBlackPatchIntensity_Sum[1][2] = 4 * 50.01;
        EXPECT_EQ(k.Save_PatchValues(m_s), 0x843703DEu);
        EXPECT_TRUE(CCamera::GetGlobalCameraFailed(1));
        EXPECT_FALSE(CCamera::GetGlobalCameraFailed(0));
        EXPECT_TRUE(Writes235(5).empty());
        // The white levels are written before the black ones are checked, so an error result does
        // not mean that nothing reached the scanner.
        EXPECT_EQ(Writes235(1).size(), 1u);  // the white levels went out before
    }
    {
        // A white level the scanner refuses is ignored; the black write's result is returned.
        m_scanner.commands.clear();
        m_scanner.lastAsc = 0x2400;
        m_scanner.failBuffer[235] = 2;
        C3X_KPlate k;
        fill(k, 0, 200.0, 20.0, 2);
        // The white writes fail in the same way, but only the last write, that of the black
        // levels, decides the result.
        EXPECT_EQ(k.Save_PatchValues(m_s), 0x2400u);
        // The scripted failure is removed again so that it does not affect later writes.
        m_scanner.failBuffer.clear();
    }
}

TEST_F(KPlateTest, ResetKeepsOnlyTheThreeSettings)
{
    C3X_KPlate k;
    // The settings get values other than -1 and 0, so a Reset that cleared them would show.
    k.m_dKPlateBlackMaxVal = 40.0;
    k.m_iBlackLevelStableWarningCount = 7;
    k.m_bFixAndIgnoreWrongKPlatePosition = true;
    k.m_iStop_Camera_A = 300;
    k.m_dLines_Center[1][1] = 5.0;
    k.m_iBlackPatchIntensity_Count[7][3] = 3;
    k.Reset();
    // Positions and line centres return to -1, meaning not found, while counts return to 0 so that
    // the next measurement starts afresh.
    EXPECT_EQ(k.m_iStop_Camera_A, -1);
    EXPECT_EQ(k.m_dLines_Center[1][1], -1.0);
    EXPECT_EQ(k.m_iBlackPatchIntensity_Count[7][3], 0);
    EXPECT_EQ(k.m_dKPlateBlackMaxVal, 40.0);
    EXPECT_EQ(k.m_iBlackLevelStableWarningCount, 7);
    EXPECT_TRUE(k.m_bFixAndIgnoreWrongKPlatePosition);
}

}  // namespace
}  // namespace camaligntest
