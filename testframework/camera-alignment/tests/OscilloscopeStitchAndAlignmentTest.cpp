// The stitch-and-alignment test object on the scripted scanner: the block
// read and its empty-read watch, the run's set-up, and the line analysis on
// drawn lines and on line lists set by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "CameraAlignmentRig.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "errors/ErrorTables.h"

namespace camaligntest {
namespace {

using Lines = std::vector<double>;

// Feeds the line analysis in two ways: lines painted into a picture for the detection steps, and
// line lists filled by hand for the matching and distance steps, which can then be tried without
// the detection before them.
class OsaTest : public CamAlignTest {
protected:
    void SetUp() override
    {
        CamAlignTest::SetUp();
        // The count of empty reads in a row is static. Left over from another test, it would make
        // the watch report too early, or not at all once it has reported.
        COscilloscopeStitchAndAlignment::ResetProcessCounters();
    }
    void TearDown() override
    {
        COscilloscopeStitchAndAlignment::ResetProcessCounters();
        CamAlignTest::TearDown();
    }

    // Two cameras of 2000 pixels at 600 dpi: black areas 10..49, windows
    // 100..1900, left K-plate 60..300, right K-plate 1500..1990 (camera B).
    void TwoCameras(CContScan& scan, uint8_t fill = 200)
    {
        SetCameras(2);
        SetWindows({100, 100}, {1900, 1900});
        // A black area is given as start and length, so 10 and 40 cover pixels 10 to 49 of a
        // camera.
        SetBlackAreas({{10, 40}, {10, 40}});
        SetKPlate(0, 60, 300);
        // K-plate positions count from the start of their own camera. For camera B, 1500 to 1990
        // lies at 3500 to 3990 of the whole line.
        SetKPlate(1, 1500, 1990);
        MakeLine(scan, 600, {2000, 2000}, true, fill);
    }

    // Line positions [from, to) of one colour (0 red, 1 green, 2 blue) at a value.
    static void PaintChannel(CContScan& scan, int channel, int from, int to, uint8_t value)
    {
        // The line exists twice, as three colour planes and interleaved in the picture buffer.
        // Both are painted, so a step sees the same line whichever it reads.
        uint8_t* plane = channel == 0 ? scan.m_pRed.get() : channel == 1 ? scan.m_pGreen.get() : scan.m_pBlue.get();
        // The range is clipped to the line, so a caller may paint across either end.
        for (int i = std::max(from, 0); i < std::min(to, scan.m_Pic.m_iWidth); ++i) {
            plane[i] = value;
            scan.m_Pic.m_Buffer[3 * i + channel] = value;
        }
    }

    // A layout of `cameras` set by hand, without the scanner.
    static void HandLayout(COscilloscopeStitchAndAlignment& osa, int cameras)
    {
        osa.m_ptrLayout = std::make_unique<C3X_Layout>();
        osa.m_ptrLayout->m_iCameraCount = cameras;
    }

    // The entries are given as centre, first and last position, three pixels to either side of the
    // centre. The centres must fit the list's capacity, or the assertion reports a failure.
    static void SetList(CColorLineList& list, const Lines& centres)
    {
        list.Clear();
        for (double c : centres)
            ASSERT_TRUE(list.Append(c, c - 3, c + 3));
    }
    static void SetLists(CStitchLineSet& set, const Lines& r, const Lines& g, const Lines& b)
    {
        SetList(set.m_Lists[0], r);
        SetList(set.m_Lists[1], g);
        SetList(set.m_Lists[2], b);
    }
    static Lines Centres(const CColorLineList& list)
    {
        Lines out;
        for (int i = 0; i < list.m_iLineCount; ++i)
            out.push_back(list.Centre(i));
        return out;
    }

    // A negative number queues a read that answers with status 2, the SCSI check condition, and no
    // data. Zero queues a successful read without data, which is what the empty-read watch counts.
    void QueueReads(std::initializer_list<int> bytes)
    {
        for (int n : bytes)
            m_scanner.reads[0].push_back({n < 0 ? 2 : 0, Bytes(static_cast<size_t>(std::max(n, 0)), 200)});
    }
};

// ---------------------------------------------------------------- block reads

TEST_F(OsaTest, TheTenthEmptyReadInARowReportsNoDataOnceAndAReadWithDataResetsTheWatch)
{
    CContScan scan(&m_s);
    TwoCameras(scan);
    COscilloscopeStitchAndAlignment osa;
    QueueReads({0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Nine empty reads in a row are still accepted without an error. The tenth, queued separately
    // below, is the one that reports.
    for (int i = 0; i < 9; ++i)
        osa.DoScan(scan);
    EXPECT_EQ(osa.m_ErrorNo, 0);
    QueueReads({0});
    osa.DoScan(scan);
    EXPECT_EQ(static_cast<uint32_t>(osa.m_ErrorNo), 0x843703E1u);
    // The low 16 bits of the result carry the error number: 0x03E1 is 993.
    EXPECT_EQ(static_cast<uint32_t>(osa.m_ErrorNo), ToQlnResult(993));
    EXPECT_TRUE(Logged("ERROR_SCAN_NO_DATA_RECEIVED x 10 in a row."));

    // The owner clears the error: an eleventh empty read does not report again.
    osa.m_ErrorNo = 0;
    QueueReads({0});
    osa.DoScan(scan);
    EXPECT_EQ(osa.m_ErrorNo, 0);
    const auto lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR_SCAN_NO_DATA_RECEIVED x 10 in a row."), 1);

    // Nine empty reads and one with data: nothing to report, and the next
    // nine empty ones do not reach ten.
    COscilloscopeStitchAndAlignment::ResetProcessCounters();
    COscilloscopeStitchAndAlignment fresh;
    // The 300 bytes after nine empty reads set the count back to 0, so the nine that follow reach
    // 9 and not 18. The count is shared by all objects of the class, which is why it is reset
    // before the new object is used.
    QueueReads({0, 0, 0, 0, 0, 0, 0, 0, 0, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (int i = 0; i < 19; ++i)
        fresh.DoScan(scan);
    EXPECT_EQ(fresh.m_ErrorNo, 0);
    EXPECT_EQ(COscilloscopeStitchAndAlignment::EmptyReadsInARow(), 9);
}

TEST_F(OsaTest, AReadAnsweringCheckConditionKeepsTheScannersSenseResult)
{
    CContScan scan(&m_s);
    TwoCameras(scan);
    COscilloscopeStitchAndAlignment osa;
    // The sense code the scanner reports is what the step must hand on as its error, in place of a
    // general read error.
    m_scanner.lastAsc = 0x4400;
    QueueReads({-1});
    osa.DoScan(scan);
    EXPECT_EQ(osa.m_ErrorNo, 0x4400);
    EXPECT_TRUE(LoggedContaining("COscilloscopeStitchAndAlignment::DoScan Error"));
    // A step with an error left reads nothing.
    const size_t reads = m_scanner.commands.size();
    osa.DoScan(scan);
    EXPECT_EQ(m_scanner.commands.size(), reads);
}

TEST_F(OsaTest, PrepareRunTakesTheLayoutAndTheWireModelAndLogsThePreAlignmentDifferences)
{
    SetCameras(4);
    // The four cameras have different starts and stops, so a layout that mixed up two cameras
    // would be noticed.
    SetWindows({300, 120, 121, 122}, {1900, 1901, 1902, 1700});
    SetBlackAreas({{10, 40}, {11, 40}, {12, 40}, {13, 40}});
    CContScan scan(&m_s);
    MakeLine(scan, 600, {2000, 2000, 2000, 2000}, true, 200);
    COscilloscopeStitchAndAlignment osa;
    // From here to the call, values are planted that a run must not inherit. PrepareRun has to
    // replace the wire model, the overshoot count and the flags, but it must keep the earlier
    // difference of 2.5, which the first picture of the run is checked against.
    osa.m_dWireSlopeA = 7;
    osa.m_dWireOffsetB = 7;
    osa.m_dAlignDiff_Pre[1] = 2.5;
    osa.m_iOvershootCount[3] = 5;
    osa.m_bWrongDirection[2] = true;
    osa.m_bWWW_LimitInit = true;
    osa.m_bCheckAlignDiffPre = false;
    osa.PrepareRun(scan);
    ASSERT_NE(osa.m_ptrLayout, nullptr);
    EXPECT_EQ(osa.m_ptrLayout->m_iCameraCount, 4);
    EXPECT_EQ(osa.m_ptrLayout->m_iImageStart[0], 300);
    EXPECT_EQ(osa.m_ptrLayout->m_iImageStop[3], 1700);
    EXPECT_EQ(osa.m_dWireSlopeA, 1.0);
    EXPECT_EQ(osa.m_dWireOffsetA, -0.45);
    EXPECT_EQ(osa.m_dWireSlopeB, -1.0);
    EXPECT_EQ(osa.m_dWireOffsetB, 8.65);
    // The period is 8.2 mm: 8.2 * 600 / 25.4 = 193.70 pixels. It depends on the resolution, so it
    // is worked out from the scan and not at construction.
    EXPECT_NEAR(osa.m_dWirePeriodPixels, 193.70, 0.005);
    EXPECT_EQ(osa.m_iOvershootCount[3], 0);
    EXPECT_FALSE(osa.m_bWrongDirection[2]);
    EXPECT_FALSE(osa.m_bWWW_LimitInit);
    EXPECT_TRUE(osa.m_bCheckAlignDiffPre);
    EXPECT_TRUE(Logged("m_dAlignDiff_Pre[A] -1000000000.00"));
    EXPECT_TRUE(Logged("m_dAlignDiff_Pre[B]  2.50"));
    EXPECT_TRUE(Logged("m_dAlignDiff_Pre[C] -1000000000.00"));
    // Four cameras have three stitch areas, A to C, so there is no line for a fourth. An area
    // without an earlier difference shows the construction value -1e9.
    EXPECT_FALSE(LoggedContaining("m_dAlignDiff_Pre[D]"));

    // A second run keeps the layout and the model it made.
    osa.m_dWireSlopeA = 3;
    osa.PrepareRun(scan);
    EXPECT_EQ(osa.m_dWireSlopeA, 3);
}

TEST_F(OsaTest, ConstructionDefaults)
{
    COscilloscopeStitchAndAlignment osa;
    // -1 marks a period that has not been worked out yet; PrepareRun fills it in.
    EXPECT_EQ(osa.m_dWirePeriodPixels, -1.0);
    EXPECT_EQ(osa.m_dLineTolerance, 3.0);
    EXPECT_EQ(osa.m_dTarget, 3.0);
    EXPECT_EQ(osa.m_iStep, 16);
    EXPECT_EQ(osa.m_iRetryLimit, -1);
    EXPECT_EQ(osa.m_ptrLayout, nullptr);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(osa.m_ForwardAllowed[i]);
        EXPECT_TRUE(osa.m_ReverseAllowed[i]);
    }
    for (double d : osa.m_dAlignDiff_Pre)
        EXPECT_EQ(d, -1e9);
    // The last camera, its second side and, below, the last slot of the last colour are looked at,
    // so an initialisation that stops short of the end of an array is caught.
    const CStitchLineSet& s = osa.m_LineSets[7][1];
    EXPECT_EQ(s.m_iFirstLine, -1);
    EXPECT_EQ(s.m_iFirstLineFlag, -1);
    EXPECT_TRUE(s.m_bWireOrder);
    EXPECT_EQ(s.m_dHeight, 0.0);
    EXPECT_EQ(s.m_Lists[2].m_Lines[99][2], -1.0);
}

// ---------------------------------------------------------------- line detection

TEST_F(OsaTest, TheLeftEndDropsLinesOfFivePixelsOrLessTheRightEndKeepsThem)
{
    CContScan scan(&m_s);
    TwoCameras(scan);
    COscilloscopeStitchAndAlignment osa;
    // Camera B's left window starts at 2000 + 49 + 2; camera A's right one
    // ends at 1999.
    for (int c = 0; c < 3; ++c) {
        PaintChannel(scan, c, 2100, 2105, 20);  // 5 pixels
        PaintChannel(scan, c, 2200, 2208, 20);  // 8 pixels
        PaintChannel(scan, c, 1700, 1705, 20);
        PaintChannel(scan, c, 1800, 1808, 20);
    }
    // One call handles both sides of the joint: the left end of camera B and the right end of
    // camera A.
    osa.FindCameraEndLines(scan);
    for (int c = 0; c < 3; ++c) {
        // A centre is the middle of the first and last dark pixel: 2200 to 2207 gives 2203.5. The
        // 5-pixel line at 2100 is missing here, while its counterpart at 1700 stays in the right
        // list with centre 1702.0.
        EXPECT_EQ(Centres(osa.m_LineSets[1][0].m_Lists[c]), (Lines{2203.5})) << c;
        EXPECT_EQ(Centres(osa.m_LineSets[0][1].m_Lists[c]), (Lines{1702.0, 1803.5})) << c;
    }
    // The marker buffer keeps the verdict pixel by pixel: 2 inside the line that was kept and 3
    // inside the narrow one that was dropped.
    EXPECT_EQ(scan.m_bufferMarker[2204], 2);
    EXPECT_EQ(scan.m_bufferMarker[2000 + 100], 3);
    EXPECT_TRUE(osa.m_LineSets[1][0].m_bWireOrder);
}

TEST_F(OsaTest, KPlateDifferencesSkipNarrowLinesAndKeepTheirValueWithoutTheLinesTheyNeed)
{
    CContScan scan(&m_s);
    TwoCameras(scan);
    COscilloscopeStitchAndAlignment osa;
    // A value no measurement here gives, so that the right K-plate with its single line can be
    // seen to leave the old difference in place.
    osa.m_dKPlateDiff[1] = 7.0;
    // Left range 60..286: a 5-pixel line (0.21 mm) first, then the two lines.
    for (int c = 0; c < 3; ++c) {
        // If this narrow line were counted, the spacing would be taken from 100 to 120 instead of
        // from 120 to 150.
        PaintChannel(scan, c, 100, 105, 20);
        PaintChannel(scan, c, 120, 128, 20);
        PaintChannel(scan, c, 150, 158, 20);
    }
    // The right K-plate (3510..3988) holds one line only.
    for (int c = 0; c < 3; ++c)
        PaintChannel(scan, c, 3600, 3608, 20);
    osa.DetectKPlates(scan);
    // The two lines are 30 pixels apart, and their nominal spacing of 0.86 mm is 20.31 pixels at
    // 600 dpi, which leaves a difference of about 9.69.
    EXPECT_NEAR(osa.m_dKPlateDiff[0], 30.0 - 600 * 0.86 / 25.4, 1e-9);
    EXPECT_EQ(osa.m_dKPlateDiff[1], 7.0);
    // The left K-plate has its own running average in slot 8, behind the slots of the eight
    // cameras.
    EXPECT_NEAR(osa.m_CameraAverage[8].GetMean(), osa.m_dKPlateDiff[0], 1e-9);
}

TEST_F(OsaTest, TheKPlateDifferenceTakesItsSignFromTheRedAndBlueLines)
{
    struct Case {
        int red, blue;  // first pixel of the second line of the colour (green at 150)
        double d0;
    };
    const double k = 600 * 0.86 / 25.4;
    // The first line lies at 120 in all colours, so the order of the colours in the second line
    // decides. Red after blue gives +9.69 and red before blue gives -9.69. In the third case green
    // comes before both others, and the result is 0.5 instead of the spacing less its nominal
    // value.
    for (const Case& t : {Case{150, 149, 30 - k}, Case{149, 150, -(30 - k)}, Case{152, 151, 0.5}}) {
        CContScan scan(&m_s);
        TwoCameras(scan);
        COscilloscopeStitchAndAlignment osa;
        for (int c = 0; c < 3; ++c)
            PaintChannel(scan, c, 120, 128, 20);
        PaintChannel(scan, 1, 150, 158, 20);
        PaintChannel(scan, 0, t.red, t.red + 8, 20);
        PaintChannel(scan, 2, t.blue, t.blue + 8, 20);
        osa.DetectKPlates(scan);
        EXPECT_NEAR(osa.m_dKPlateDiff[0], t.d0, 1e-9) << t.red << " " << t.blue;
    }
}

// ---------------------------------------------------------------- matching

TEST_F(OsaTest, TriplesNeedAllThreeColoursWithinTwoPixels)
{
    struct Case {
        double r, g, b;
        int triples;
    };
    // The limit is strict and also holds between green and blue. 101.5 and 98.6 are each close
    // enough to red but 2.9 apart, so there is no triple. A distance of exactly 2.0 fails and 1.99
    // passes.
    for (const Case& t : {Case{100.0, 101.5, 98.6, 0}, Case{100.0, 102.0, 100.0, 0}, Case{100.0, 101.99, 100.0, 1},
                          Case{100.0, 98.01, 101.99, 0}, Case{100.0, 99.0, 100.9, 1}}) {
        CContScan scan(&m_s);
        MakeLine(scan, 600, {2000}, true, 200);
        COscilloscopeStitchAndAlignment osa;
        HandLayout(osa, 1);
        SetLists(osa.m_LineSets[0][0], {t.r}, {t.g}, {t.b});
        osa.MatchColourLines(scan);
        EXPECT_EQ(osa.m_LineSets[0][0].m_iTripleCount, t.triples) << t.g << " " << t.b;
    }
    // A green line exactly 2.0 after the red one is passed over, the next one taken.
    CStitchLineSet set;
    SetLists(set, {100.0}, {102.0, 102.0}, {100.5});
    int g = 0, b = 0;
    EXPECT_FALSE(set.FindPartners(0, g, b));
    // The same limit on the other side: 98.0 is exactly 2.0 before red and is passed over, so the
    // partner is entry 1 at 101.0.
    SetLists(set, {100.0}, {98.0, 101.0}, {100.5});
    EXPECT_TRUE(set.FindPartners(0, g, b));
    EXPECT_EQ(g, 1);
    EXPECT_EQ(b, 0);
    // The search starts at green entry 2, behind the last of the two. It finds nothing and sets
    // the green index to -1, so an index from an earlier search cannot be taken for a result.
    EXPECT_FALSE(set.FindPartnersFrom(0, 2, 0, g, b));
    EXPECT_EQ(g, -1);
}

TEST_F(OsaTest, TheSpacingFilterRemovesTheTripleThatBreaksTheHalfPitch)
{
    // Half pitch 118.11 at 600 dpi, tolerance 3: 118 and 119 lie inside, 127 not.
    CContScan scan(&m_s);
    MakeLine(scan, 600, {2000}, true, 200);
    COscilloscopeStitchAndAlignment osa;
    HandLayout(osa, 1);
    // The spacings are 118, 119 and 127. The last is 8.89 away from the half pitch, well over the
    // tolerance of 3, so the fourth triple goes.
    const Lines x{1000, 1118, 1237, 1364};
    SetLists(osa.m_LineSets[0][0], x, x, x);
    osa.MatchColourLines(scan);
    // The pitch is 10 mm: 10 * 600 / 25.4 = 236.22 pixels. Matching works it out from the
    // resolution of the scan.
    EXPECT_NEAR(osa.m_dLinePitch, 236.22, 0.005);
    const CStitchLineSet& s = osa.m_LineSets[0][0];
    ASSERT_EQ(s.m_iTripleCount, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(s.m_Triples[static_cast<size_t>(k)][0], k);
}

TEST_F(OsaTest, LeadingAlignmentRemovesTheLinesBeforeTheFirstTriple)
{
    CContScan scan(&m_s);
    MakeLine(scan, 600, {2000}, true, 200);
    COscilloscopeStitchAndAlignment osa;
    HandLayout(osa, 1);
    // First triple (2, 0, 1).
    SetLists(osa.m_LineSets[0][0], {50, 70, 100, 218}, {100, 218}, {80, 100, 218});
    osa.MatchColourLines(scan);
    const CStitchLineSet& s = osa.m_LineSets[0][0];
    // Two red lines, no green one and one blue line go. The triples' indices move by the same
    // amounts, so the second triple (3, 1, 2) becomes (1, 1, 1). An index left as it was would
    // point at another line or past the end of its list.
    ASSERT_EQ(s.m_iTripleCount, 2);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Centres(s.m_Lists[c]), (Lines{100, 218})) << c;
        EXPECT_EQ(s.m_Triples[0][static_cast<size_t>(c)], 0);
        EXPECT_EQ(s.m_Triples[1][static_cast<size_t>(c)], 1);
    }
}

TEST_F(OsaTest, RemoveAtMovesTheLaterEntriesAndEmptiesTheLastSlot)
{
    struct Case {
        int remove;
        Lines after;
    };
    // Index 3 is one past the last line and -1 lies before the first. Both must leave the list
    // unchanged.
    for (const Case& t : {Case{0, {20, 30}}, Case{1, {10, 30}}, Case{2, {10, 20}}, Case{3, {10, 20, 30}},
                          Case{-1, {10, 20, 30}}}) {
        CColorLineList list;
        SetList(list, {10, 20, 30});
        list.RemoveAt(t.remove);
        EXPECT_EQ(Centres(list), t.after) << t.remove;
        for (int i = list.m_iLineCount; i < 3; ++i)
            EXPECT_EQ(list.m_Lines[static_cast<size_t>(i)][0], -1.0);
    }
    CColorLineList full;
    for (int i = 0; i < CColorLineList::kCapacity; ++i)
        ASSERT_TRUE(full.Append(i, i, i));
    EXPECT_FALSE(full.Append(1000, 1000, 1000));
    // Removing the last slot of a full list has nothing to move up; a loop that took the next
    // entry regardless would read beyond the array.
    full.RemoveAt(CColorLineList::kCapacity - 1);
    EXPECT_EQ(full.m_iLineCount, CColorLineList::kCapacity - 1);
}

TEST_F(OsaTest, UnpairedLinesGoAndPairedOnesStay)
{
    CContScan scan(&m_s);
    MakeLine(scan, 600, {2000}, true, 200);
    COscilloscopeStitchAndAlignment osa;
    osa.m_dLinePitch = 100;
    CStitchLineSet set;
    SetLists(set, {10, 20, 30, 40, 50}, {}, {});
    set.m_iTripleCount = 1;
    // The triple points at the line at 50. Three lines before it are removed, so its index must go
    // from 4 to 1 to keep pointing at the same line.
    set.m_Triples[0] = {4, 0, 0};
    // An empty reference range: every line of the range goes.
    osa.RemoveUnpairedLines(scan, set, 0, 0, 3, 2, 2, true);
    EXPECT_EQ(Centres(set.m_Lists[0]), (Lines{40, 50}));
    EXPECT_EQ(set.m_Triples[0][0], 1);

    // 12 and 31 have partners one pitch later (112, 129) among entries 3..4.
    SetLists(set, {12, 20, 31, 112, 129}, {}, {});
    set.m_Triples[0] = {3, 0, 0};
    // The ranges are entries 0 to 2, and 3 to 4 as reference, with the end not included. 12 + 100
    // meets 112 exactly, and 31 + 100 = 131 is 2 away from 129, inside the tolerance of 3. 20 +
    // 100 = 120 is 8 from the nearest line and goes.
    osa.RemoveUnpairedLines(scan, set, 0, 0, 3, 3, 5, true);
    EXPECT_EQ(Centres(set.m_Lists[0]), (Lines{12, 31, 112, 129}));
    EXPECT_EQ(set.m_Triples[0][0], 2);
    // Backward, and ranges beyond the capacity change nothing.
    osa.RemoveUnpairedLines(scan, set, 0, 2, 4, 0, 2, false);
    // Backward, the partner is looked for one pitch earlier: 112 - 100 = 12 fits exactly, and 129
    // - 100 = 29 is 2 away from 31.
    EXPECT_EQ(Centres(set.m_Lists[0]), (Lines{12, 31, 112, 129}));
    osa.RemoveUnpairedLines(scan, set, 0, 0, 101, 0, 0, true);
    osa.RemoveUnpairedLines(scan, set, 0, -1, 2, 0, 0, true);
    EXPECT_EQ(set.m_Lists[0].m_iLineCount, 4);
}

// ---------------------------------------------------------------- wire heights

TEST_F(OsaTest, ChooseWireHeightsTakesEachOfItsSixCases)
{
    struct Case {
        double r, g, b;
        int which;
        bool modelA[3];
    };
    // For each value there are two heights, v - 0.45 (model A) and 8.65 - v (model B). In all six
    // cases the chosen heights fall from red over green to blue. For 4.6, 4.3 and 5.0 they are
    // 4.15 and 3.85 from model A and 3.65 from model B.
    const Case cases[] = {
        {3.2, 3.0, 2.8, 0, {true, true, true}},   {4.6, 4.3, 5.0, 1, {true, true, false}},
        {1.2, 2.7, 1.8, 2, {false, false, true}}, {2.8, 3.0, 3.2, 3, {false, false, false}},
        {4.9, 4.3, 4.4, 4, {true, false, false}}, {1.2, 5.0, 2.4, 5, {false, true, true}},
    };
    COscilloscopeStitchAndAlignment osa;
    for (const Case& t : cases) {
        CStitchLineSet set;
        double a[3], b[3];
        EXPECT_EQ(osa.ChooseWireHeights(t.r, t.g, t.b, a, b, set), t.which);
        const double v[3] = {t.r, t.g, t.b};
        for (int c = 0; c < 3; ++c) {
            const double A = v[c] - 0.45, B = 8.65 - v[c];
            EXPECT_NEAR(set.m_dWireHeight[c], t.modelA[c] ? A : B, 1e-12) << t.which << " " << c;
            // Both heights are handed back for each colour, and the one not chosen gets a minus
            // sign. In the case with result 1, blue returns -4.55 for model A and 3.65 for model
            // B.
            EXPECT_NEAR(a[c], t.modelA[c] ? A : -A, 1e-12) << t.which << " " << c;
            EXPECT_NEAR(b[c], t.modelA[c] ? -B : B, 1e-12) << t.which << " " << c;
            EXPECT_EQ(set.m_dWireInput[c], v[c]);
        }
    }
    // No positive candidate: the heights stay, nothing is negated.
    CStitchLineSet set;
    // Marker values that neither model would give here. A call without a choice must keep the
    // heights of the previous picture.
    set.m_dWireHeight[0] = 11;
    set.m_dWireHeight[2] = 13;
    double a[3], b[3];
    // Model A gives 3.75, 1.95 and 2.75, and model B 4.45, 6.25 and 5.45. No mix of the two falls
    // from red over green to blue, so there is no choice to make.
    EXPECT_EQ(osa.ChooseWireHeights(4.2, 2.4, 3.2, a, b, set), -1);
    EXPECT_EQ(set.m_dWireHeight[0], 11);
    EXPECT_EQ(set.m_dWireHeight[2], 13);
    EXPECT_NEAR(a[0], 3.75, 1e-12);
    EXPECT_NEAR(b[1], 6.25, 1e-12);
}

TEST_F(OsaTest, WrapBringsThreeHeightsIntoOnePeriod)
{
    COscilloscopeStitchAndAlignment osa;
    struct Case {
        double in[3], out[3];
    };
    // The heights are first raised by 2.05 and then moved by whole periods of 8.2 where needed.
    // 7.0 becomes 9.05 and then 0.85. In the third case 1.0 becomes 3.05 and goes up a period to
    // 11.25, while in the last one 6.0 ends at 8.05 - 8.2 = -0.15, so a result may be negative.
    for (const Case& t : {Case{{1.0, 1.5, 2.0}, {3.05, 3.55, 4.05}}, Case{{7.0, 7.5, 8.0}, {0.85, 1.35, 1.85}},
                          Case{{1.0, 5.5, 6.0}, {11.25, 7.55, 8.05}}, Case{{2.0, 1.0, 6.0}, {4.05, 3.05, -0.15}}}) {
        double x = t.in[0], y = t.in[1], z = t.in[2];
        osa.WrapWireHeights(x, y, z);
        EXPECT_NEAR(x, t.out[0], 1e-9) << t.in[0];
        EXPECT_NEAR(y, t.out[1], 1e-9) << t.in[1];
        EXPECT_NEAR(z, t.out[2], 1e-9) << t.in[2];
    }
}

// ---------------------------------------------------------------- distances

TEST_F(OsaTest, StitchDifferencesWrapIntoHalfALinePitch)
{
    struct Case {
        double leftLine;
        double diff;
    };
    // At 300 dpi C = 118.11: a raw difference of -80 becomes 38.11, one of 150 becomes 31.89.
    for (const Case& t : {Case{1031, 38.11}, Case{801, 31.89}, Case{950, 1.0}}) {
        CContScan scan(&m_s);
        MakeLine(scan, 300, {1000, 1000}, true, 200);
        COscilloscopeStitchAndAlignment osa;
        HandLayout(osa, 2);
        // Camera A's window ends at 900 and camera B's starts at 1000 + 50 = 1050, so 149 pixels
        // between them are not part of the pattern. The raw difference is 1100 - 149 less the left
        // line: 951 - 1031 = -80, 951 - 801 = 150 and 951 - 950 = 1.
        osa.m_ptrLayout->m_iImageStop[0] = 900;
        osa.m_ptrLayout->m_iImageStart[1] = 50;
        // Both sides of the joint need a first line and its flag; without them the area would not
        // count as valid.
        for (CStitchLineSet* s : {&osa.m_LineSets[0][1], &osa.m_LineSets[1][0]}) {
            s->m_iFirstLine = 0;
            s->m_iFirstLineFlag = 0;
        }
        SetLists(osa.m_LineSets[0][1], {t.leftLine}, {t.leftLine}, {t.leftLine});
        SetLists(osa.m_LineSets[1][0], {1100}, {1100}, {1100});
        osa.m_LineSets[0][1].m_dHeight = 10;
        osa.m_LineSets[1][0].m_dHeight = 12.5;
        osa.m_dKPlateDiff[0] = -1.5;
        osa.CalculateDistances(scan);
        EXPECT_TRUE(osa.m_bStitchDiffValid[0]);
        // A difference beyond half a pitch, about 59, is moved by one pitch towards zero: -80 +
        // 118.11 = 38.11 and 150 - 118.11 = 31.89. The value 1.0 stays as it is.
        EXPECT_NEAR(osa.m_dStitchDiff[0], t.diff, 0.005) << t.leftLine;
        EXPECT_NEAR(osa.m_LineSets[0][1].m_dStitchMean, t.leftLine, 1e-9);
        EXPECT_EQ(osa.m_dCameraDistance[0], -1.5);
        // A camera's distance follows from the one before it and the step in height at the joint:
        // -1.5 + (12.5 - 10) = 1.0. It does not depend on the stitch difference, so it is the same
        // in the three cases.
        EXPECT_EQ(osa.m_dCameraDistance[1], 1.0);
    }
}

TEST_F(OsaTest, OneCameraHasNoStitchAreaAndAnUnusableSideKeepsTheDifference)
{
    CContScan scan(&m_s);
    MakeLine(scan, 600, {3000}, true, 200);
    COscilloscopeStitchAndAlignment osa;
    HandLayout(osa, 1);
    osa.m_dKPlateDiff[0] = 4.25;
    osa.m_dStitchDiff[0] = 9;
    osa.CalculateDistances(scan);
    // With one camera the distance is the K-plate difference alone, as there is no joint to carry
    // a height across.
    EXPECT_EQ(osa.m_dCameraDistance[0], 4.25);
    EXPECT_FALSE(osa.m_bStitchDiffValid[0]);
    EXPECT_EQ(osa.m_dStitchDiff[0], 9);

    // Two cameras, the right side without a pattern start.
    MakeLine(scan, 600, {3000, 3000}, true, 200);
    HandLayout(osa, 2);
    osa.m_LineSets[0][1].m_iFirstLine = 0;
    osa.m_LineSets[0][1].m_iFirstLineFlag = 1;
    SetLists(osa.m_LineSets[0][1], {1, 2, 3}, {1, 2, 3}, {1, 2, 3});
    // Set beforehand so that the clearing can be seen. The area must turn invalid while the last
    // difference, 9, is kept, so a reader has to look at the flag before using the value.
    osa.m_bStitchDiffValid[0] = true;
    osa.CalculateDistances(scan);
    EXPECT_FALSE(osa.m_bStitchDiffValid[0]);
    EXPECT_EQ(osa.m_dStitchDiff[0], 9);
}

// ---------------------------------------------------------------- bad input

TEST_F(OsaTest, EveryStepStaysInsideItsListsWhateverThePicture)
{
    struct Case {
        const char* what;
        int cameras;
        int lineEvery;  // 0: no lines
        int colours;    // 1: red only, 3: all
        bool kplateOutside;
    };
    // The pictures range from no lines at all to more than a list can hold, with K-plate positions
    // before the start and far behind the end of the line as well.
    for (const Case& t : {Case{"no lines", 2, 0, 3, false}, Case{"full lists", 2, 5, 3, false},
                          Case{"red only", 2, 40, 1, false}, Case{"K-plates outside", 2, 40, 3, true},
                          Case{"one camera", 1, 30, 3, false}, Case{"eight cameras", 8, 37, 3, false}}) {
        SetCameras(t.cameras);
        std::vector<int> starts(static_cast<size_t>(t.cameras), 100), stops(static_cast<size_t>(t.cameras), 1900);
        SetWindows(starts, stops);
        SetBlackAreas(std::vector<std::pair<int, int>>(static_cast<size_t>(t.cameras), {10, 40}));
        SetKPlate(0, t.kplateOutside ? 60000 : 60, t.kplateOutside ? 61000 : 300);
        SetKPlate(1, t.kplateOutside ? -5 : 1500, t.kplateOutside ? 30000 : 1990);
        CContScan scan(&m_s);
        MakeLine(scan, 600, std::vector<int>(static_cast<size_t>(t.cameras), 2000), true, 200);
        // With a line at least every 5 pixels the lines are 2 wide, to leave gaps between them.
        // Otherwise the width runs through 2 to 6 pixels, which gives the detection lines on both
        // sides of its 5-pixel limit.
        if (t.lineEvery > 0)
            for (int x = 0; x + 2 < scan.m_Pic.m_iWidth; x += t.lineEvery)
                for (int c = 0; c < t.colours; ++c)
                    PaintChannel(scan, c, x, x + (t.lineEvery <= 5 ? 2 : 2 + (x / t.lineEvery) % 5), 30);
        COscilloscopeStitchAndAlignment osa;
        // The second round starts with the lists, triples and averages of the first, so a step
        // that relies on empty lists would show here.
        for (int round = 0; round < 2; ++round) {
            // The order matters: matching needs the lines found at the camera ends, the analysis
            // needs the triples, and the distances need the K-plate differences and the results of
            // the analysis.
            osa.FindCameraEndLines(scan);
            osa.DetectKPlates(scan);
            osa.MatchColourLines(scan);
            osa.AnalyzeLines(scan);
            osa.CalculateDistances(scan);
            osa.m_ErrorNo = 0;
        }
        for (int c = 0; c < t.cameras; ++c)
            for (int s = 0; s < 2; ++s) {
                const CStitchLineSet& set = osa.m_LineSets[c][s];
                EXPECT_LE(set.m_iTripleCount, CStitchLineSet::kTripleCapacity) << t.what;
                // The filters take lines out after the triples are made. Each index must still
                // name a line in its list, or a later step would read an empty or foreign slot.
                for (int k = 0; k < set.m_iTripleCount; ++k)
                    for (int col = 0; col < 3; ++col) {
                        EXPECT_GE(set.m_Triples[static_cast<size_t>(k)][static_cast<size_t>(col)], 0) << t.what;
                        EXPECT_LT(set.m_Triples[static_cast<size_t>(k)][static_cast<size_t>(col)],
                                  set.m_Lists[col].m_iLineCount)
                            << t.what;
                    }
            }
        // The right end of camera A is checked because that side keeps narrow lines. A line every
        // 5 pixels yields more than the list takes, so it must be exactly full.
        if (std::string(t.what) == "full lists")
            EXPECT_EQ(osa.m_LineSets[0][1].m_Lists[0].m_iLineCount, CColorLineList::kCapacity);
        // A triple needs all three colours, so red alone is as good as no lines: no pattern start
        // is found and the stitch area stays invalid.
        if (std::string(t.what) == "no lines" || std::string(t.what) == "red only") {
            EXPECT_EQ(osa.m_LineSets[1][0].m_iFirstLineFlag, -1) << t.what;
            EXPECT_FALSE(osa.m_bStitchDiffValid[0]) << t.what;
        }
        // A K-plate range outside the line gives no measurement, so the difference keeps its
        // starting value 0.
        if (t.kplateOutside)
            EXPECT_EQ(osa.m_dKPlateDiff[0], 0.0);
    }
}

}  // namespace
}  // namespace camaligntest
