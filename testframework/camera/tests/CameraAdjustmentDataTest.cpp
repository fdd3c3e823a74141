// The camera adjustment analysis on lines drawn from the pattern tables, for
// scanners on the scripted stand-in library.
#include "camera/CameraAdjustmentData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "camera/FocusTest.h"
#include "Sharedstate/Logger.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {
namespace fs = std::filesystem;

// An aggregate that the tests fill by position, as in {36, 2, 7, 1, 0} for width, cameras,
// generation, type and dummy. A new or moved field shifts the meaning of every such list. Where
// the sixth value is left out, colour falls back to true.
struct ScannerKind {
    int width = 40;
    int cameras = 3;
    int generation = 6;
    int type = 1;
    int dummy = 0;  // 0 or 1: the dummy-camera flag; 255 leaves it to the width rule
    bool colour = true;
};

// Writes the value most significant byte first: 40 * 1200 = 48000 is 0x0000BB80 and becomes 00 00
// BB 80. The cast to unsigned keeps the shift well defined for negative values. There is no bounds
// check here, so the page must already hold at + 4 bytes.
void PutInt32(qlntest::Bytes& page, int at, int value)
{
    for (int i = 0; i < 4; ++i)
        page[static_cast<size_t>(at + i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
}

// Holds one fake library, one scanner and one scan at a time. Scanner() and Scan() replace the
// object they made before, so pointers and references from an earlier call end with the next one.
// The usual order is Scanner(), then Scan(), then handing both to the CCameraAdjustmentData under
// test.
class CameraAdjustmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake has to be in place before the first CScanner is built. If it can't be
        // installed, the fatal assertion keeps the test body from running at all.
        ASSERT_TRUE(InstallFakeScanner(&m_fake));
        SetLogFile(m_log.string());
    }
    void TearDown() override
    {
        // The scan was built on the scanner's raw pointer, so it goes first. The close through a
        // temporary CScanner comes while the fake is still installed, and the fake is taken out
        // after that.
        m_cs.reset();
        m_scanner.reset();
        CScanner().CloseScanner(false);
        InstallFakeScanner(nullptr);
        SetLogFile("");
    }

    // Builds the inquiry pages for one kind of scanner and returns a scanner attached to them. The
    // fixture keeps ownership. A second call destroys the previous scanner, so the caller must
    // store the new pointer in m_pScanner again, as the pattern switching test does.
    CScanner* Scanner(const ScannerKind& k)
    {
        m_fake.pages[0xFF] = qlntest::MakePage(0xFF, 96);
        for (int page : {0xC0, 0xC1, 0xC6})
            m_fake.pages[page] = qlntest::MakePage(page, 255);
        // The kind is written at fixed byte offsets into freshly made pages, so nothing of the
        // previous kind stays behind. All of it is done before the CScanner is constructed and
        // attached, so whatever it reads at that point already describes this kind.
        PutInt32(m_fake.pages[0xC0], 60, k.generation);
        PutInt32(m_fake.pages[0xC1], 4, k.type);
        m_fake.pages[0xC1][8] = k.colour ? 1 : 0;
        m_fake.pages[0xC1][19] = static_cast<uint8_t>(k.cameras);
        // The page carries the width in 1/1200 inch, so 40 inches go in as 48000.
        PutInt32(m_fake.pages[0xC1], 28, k.width * 1200);
        m_fake.pages[0xC6][47] = static_cast<uint8_t>(k.dummy);
        m_scanner = std::make_unique<CScanner>();
        m_scanner->AttachHandle(100);
        return m_scanner.get();
    }

    // The log since the last ClearLog.
    std::string Log()
    {
        // Binary mode keeps the character positions equal to the file's bytes. The mark is a file
        // size, so a line end translation while reading would make it point to the wrong place.
        std::ifstream in(m_log, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string all = s.str();
        // The size test comes first because substr throws when its start lies past the end. With
        // nothing written since the mark the result is an empty string.
        return all.size() > m_logMark ? all.substr(m_logMark) : std::string();
    }
    // Resumes one character after each hit, so overlapping hits count too: "aa" is found twice in
    // "aaa". The search text must not be empty.
    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Leaves the file as it is and moves the mark to its present size, so the logger's file is
    // never cut short under it. If the size can't be read, for instance because no file exists
    // yet, the mark is 0 and Log() returns everything.
    void ClearLog()
    {
        std::error_code ec;
        const auto size = fs::file_size(m_log, ec);
        m_logMark = ec ? 0 : static_cast<size_t>(size);
    }
    size_t m_logMark = 0;

    // A continuous scan of `cameras` cameras of `pixels` each at `dpi`.
    CContScan& Scan(const std::vector<int>& pixels, int dpi, bool colour = true)
    {
        // Scanner() must have run before, since the scan is given the fixture's current scanner.
        // The scan of an earlier call is destroyed here.
        m_cs = std::make_unique<CContScan>(m_scanner.get());
        m_cs->m_Pic.m_PicData = colour ? PIC_RGB : PIC_GRAY;
        int total = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            m_cs->m_Pic.SetCameraPixels(static_cast<int>(i), pixels[i]);
            total += pixels[i];
        }
        // The cap applies to the width and the buffers while the camera pixel counts stay as
        // given. For {3000, 3000, 1 << 28} the sum is 268441456, the line gets 40000 pixels, and
        // the third camera claims to reach far beyond it.
        total = std::min(total, 40000);  // camera counts may run past the line
        m_cs->m_Pic.m_iResolution = dpi;
        m_cs->m_Pic.m_iWidth = total;
        m_cs->m_Pic.m_PicData = colour ? PIC_RGB : PIC_GRAY;
        m_cs->m_eColor = colour ? QLN_COLOR_GREEN : QLN_COLOR_GRAY;
        m_cs->AllocateLineBuffers(total);
        return *m_cs;
    }

    // The declaration order matters. m_log is initialised from m_root, so the root must come
    // first, and m_fake stands before the scanner and the scan so that it outlives them when the
    // fixture is destroyed.
    plat::testing::TempRoot m_root;
    fs::path m_log = fs::path(m_root.path()) / "analysis.log";
    qlntest::ScriptedScanner m_fake;
    std::unique_ptr<CScanner> m_scanner;
    std::unique_ptr<CContScan> m_cs;
};

// ---------------------------------------------------------------- patterns

struct PatternCase {
    // One row of the selection table: the text shown on a failure, the scanner to imitate and the
    // pattern index it must lead to.
    const char* what;
    ScannerKind kind;
    int index;
};

TEST_F(CameraAdjustmentTest, SelectPatternFollowsWidthCamerasGenerationAndType)
{
    // The type takes precedence over size and camera count: 54 inches with 4 cameras gives 7 for
    // type 1 and 9 for type 3. For 36 inches the generation and the dummy flag decide: with 2
    // cameras, generation 7 or a set dummy flag gives 6, while generation 6 without the flag is
    // treated like 40 inches, where 3 cameras give 1 and 1 camera gives 0.
    const PatternCase cases[] = {
        {"40 inch, 3 cameras", {40, 3, 6, 1, 0}, 1},
        {"40 inch, 2 cameras", {40, 2, 6, 1, 0}, 0},
        {"42 inch, 2 cameras", {42, 2, 6, 1, 0}, 2},
        {"42 inch, 3 cameras", {42, 3, 6, 1, 0}, 3},
        {"42 inch, 4 cameras", {42, 4, 9, 1, 0}, 10},
        {"25 inch, 1 camera", {25, 1, 6, 1, 0}, 4},
        {"36 inch gen 7, 1 camera", {36, 1, 7, 1, 0}, 5},
        {"36 inch gen 7, 2 cameras", {36, 2, 7, 1, 0}, 6},
        {"36 inch, 3 cameras, gen 7", {36, 3, 7, 1, 0}, 8},
        {"36 inch gen 6 with a dummy camera, 2 cameras", {36, 2, 6, 1, 1}, 6},
        {"36 inch gen 6 without dummy counts as 40: 3 cameras", {36, 3, 6, 1, 0}, 1},
        {"36 inch gen 6 without dummy counts as 40: 1 camera", {36, 1, 6, 1, 0}, 0},
        {"54 inch, 4 cameras", {54, 4, 6, 1, 0}, 7},
        {"type 3", {54, 4, 6, 3, 0}, 9},
        {"type 8", {40, 3, 6, 8, 0}, 9},
        {"type 9", {25, 1, 6, 9, 0}, 9},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCameraAdjustmentData data;
        data.m_iPatternKind = -1;  // a start that none of the cases keeps by chance
        data.m_pScanner = Scanner(c.kind);
        data.SelectPattern();
        EXPECT_EQ(data.m_iPatternKind, c.index);
        // The index alone would not show that the tables were loaded. One length from each table
        // is therefore compared with the entry of the expected pattern.
        EXPECT_DOUBLE_EQ(data.GetBarLengthA(0), CacdPatternAt(c.index).e);
        EXPECT_DOUBLE_EQ(data.GetBarLengthB(20), CacdPatternAt(c.index).d);
    }
}

TEST_F(CameraAdjustmentTest, SwitchingScannersReloadsAndLogsThePatternOnlyOnAChange)
{
    CCameraAdjustmentData data;
    data.m_pScanner = Scanner({40, 3, 6, 1, 0});
    ClearLog();
    // A new object already stands on index 0, so choosing index 1 for this scanner is a change and
    // writes the pattern's name once. The second call finds the index unchanged and logs nothing.
    data.SelectPattern();
    EXPECT_EQ(Count(Log(), "CACD_PATTERN_G6_W40_C3"), 1);
    ClearLog();
    data.SelectPattern();
    EXPECT_EQ(Log().find("CACD_PATTERN"), std::string::npos) << "same index: no reload";
    data.m_pScanner = Scanner({40, 2, 6, 1, 0});
    data.SelectPattern();
    EXPECT_EQ(Count(Log(), "CACD_PATTERN_G6_W40_C2"), 1);

    // Any other width: index 0 without a reload (and so without a name).
    data.m_iPatternKind = 3;
    // Index and tables are brought to pattern 3 together first. Starting from 0 would prove
    // nothing, because the unknown width also ends at 0. After the switch the index says 0 while
    // the lengths are still those of pattern 3.
    data.LoadPattern();
    data.m_pScanner = Scanner({30, 2, 6, 1, 0});
    ClearLog();
    data.SelectPattern();
    EXPECT_EQ(data.m_iPatternKind, 0);
    EXPECT_EQ(Log().find("CACD_PATTERN"), std::string::npos);
    EXPECT_DOUBLE_EQ(data.GetBarLengthB(20), CacdPatternAt(3).d) << "the tables are kept";
}

TEST_F(CameraAdjustmentTest, TablesFollowThePatternAndTheSumRule)
{
    // The mark has to be set before the object is constructed, because the constructor itself
    // loads pattern 0 and writes the lines checked below.
    ClearLog();
    CCameraAdjustmentData data;
    const std::string log = Log();
    EXPECT_NE(log.find("CACD_PATTERN_G6_W40_C2"), std::string::npos);
    EXPECT_NE(log.find("m_iCountEndCameraWhiteLines = 21"), std::string::npos);
    EXPECT_NE(log.find("m_iCountEndCameraBlackLines = 20"), std::string::npos);
    EXPECT_NE(log.find("m_iCountNotEndCameraWhiteLines = 28"), std::string::npos);
    EXPECT_NE(log.find("m_iCountNotEndCameraBlackLines = 28"), std::string::npos);
    // Every white line of both tables has its own log line, 49 in all: 21 for an end camera side
    // and 28 for an inner one.
    EXPECT_EQ(Count(log, "WhiteLine ("), 21 + 28);
    EXPECT_NE(log.find("WhiteLine ( 0) =   0.00\t  1.10\t Ww =   1.10\t Bw =   1.40"), std::string::npos);

    data.m_iPatternKind = 2;
    data.LoadPattern();
    EXPECT_DOUBLE_EQ(data.GetBarLengthA(16), 30.3);
    // The four counts are end side lines, end side gaps, inner side lines and inner side gaps. The
    // end side has 20 gaps for 21 lines, as nothing follows its last line, which is why gap 20
    // reads as unused below.
    EXPECT_EQ(data.GetBarCount(0), 21);
    EXPECT_EQ(data.GetBarCount(1), 20);
    EXPECT_EQ(data.GetBarCount(2), 28);
    EXPECT_EQ(data.GetBarCount(3), 28);
    EXPECT_DOUBLE_EQ(data.GetGapLengthA(15), 1.4);
    EXPECT_DOUBLE_EQ(data.GetGapLengthA(16), 0.7);
    EXPECT_DOUBLE_EQ(data.GetGapLengthA(20), kCacdUnused);
    EXPECT_DOUBLE_EQ(data.GetGapLengthB(23), 0.7);
    EXPECT_DOUBLE_EQ(data.GetGapLengthB(24), 1.4);
    // Indexes past a table's last line, and negative ones, give kCacdUnused instead of reading
    // beyond the table. Callers have to test for that value before using it as a length.
    EXPECT_DOUBLE_EQ(data.GetBarLengthA(21), kCacdUnused);
    EXPECT_DOUBLE_EQ(data.GetBarLengthB(28), kCacdUnused);
    EXPECT_DOUBLE_EQ(data.GetBarLengthB(-1), kCacdUnused);
    EXPECT_DOUBLE_EQ(data.GetBarStartA(0), 0.0);
    // Positions are running sums: each line starts where the previous one ended plus the gap
    // between them, and ends after its own width. The tolerance absorbs the rounding of the
    // repeated additions.
    for (int i = 0; i < 21; ++i) {
        if (i > 0)
            EXPECT_NEAR(data.GetBarStartA(i), data.GetBarEndA(i - 1) + data.GetGapLengthA(i - 1), 1e-9) << i;
        EXPECT_NEAR(data.GetBarEndA(i), data.GetBarStartA(i) + data.GetBarLengthA(i), 1e-9) << i;
    }
    for (int i = 1; i < 28; ++i)
        EXPECT_NEAR(data.GetBarStartB(i), data.GetBarEndB(i - 1) + data.GetGapLengthB(i - 1), 1e-9) << i;
    EXPECT_DOUBLE_EQ(data.GetBarStartA(21), kCacdUnused);
}

// ---------------------------------------------------------------- drawn lines

constexpr int kDark = 30, kBright = 200;
constexpr int kMargin = 40;  // unlit pixels before and after each camera's field

// Draws the camera adjustment pattern of `data`'s tables into every colour
// line: per camera a field from kMargin to pixels - kMargin, the white lines
// from each outer field edge inwards up to the reference line (16 on an end
// side, 20 on an inner one), thin 0.7 mm lines at `thinValue`. `shift[c]`
// moves camera c's pattern right by that many millimetres.
void DrawPattern(CContScan& cs, const CCameraAdjustmentData& data, int cameras, int thinValue = kBright,
                 const std::vector<double>& shift = {})
{
    // The tables of `data` must already hold the wanted pattern, so SelectPattern() comes before
    // this function. A camera of 80 pixels or fewer has no room between its margins and gets
    // nothing drawn.
    const double ppm = cs.m_Pic.GetPixelsPerMm();
    uint8_t* lines[3] = {cs.m_pRed.get(), cs.m_pGreen.get(), cs.m_pBlue.get()};
    for (int cam = 0; cam < cameras; ++cam) {
        // The sum up to the previous camera is this camera's first pixel. Camera 1 of three with
        // 6000 pixels each runs from 6000 to 11999, and its field from 6040 to 11959. For camera 0
        // the index passed is -1.
        const int first = cs.m_Pic.SumCameraPixels(cam - 1), last = cs.m_Pic.SumCameraPixels(cam) - 1;
        const int vs = first + kMargin, ve = last - kMargin;
        const double s = cam < static_cast<int>(shift.size()) ? shift[cam] : 0.0;
        for (int p = vs; p <= ve; ++p) {
            int value = kDark;
            for (int side = 0; side < 2; ++side) {
                const bool outer = (side == 0 && cam == 0) || (side == 1 && cam == cameras - 1);
                const int ref = outer ? 16 : 20;
                // The distance from the field edge to the pixel's centre, hence the added half
                // pixel. The left side counts from the left edge and the right side from the right
                // edge, so the shift needs opposite signs: subtracting it on one side and adding
                // it on the other moves both halves to the right.
                const double mm = side == 0 ? (p - vs + 0.5) / ppm - s : (ve - p + 0.5) / ppm + s;
                for (int i = 0; i <= ref; ++i) {
                    const double a = outer ? data.GetBarStartA(i) : data.GetBarStartB(i);
                    const double b = outer ? data.GetBarEndA(i) : data.GetBarEndB(i);
                    const double w = outer ? data.GetBarLengthA(i) : data.GetBarLengthB(i);
                    // The start belongs to a line and the end doesn't, so no pixel falls into two
                    // neighbouring lines. The limit of 0.75 lies just above the nominal 0.7 mm,
                    // which keeps the thin lines apart from the wider ones without an exact
                    // comparison of doubles.
                    if (mm >= a && mm < b)
                        value = w < 0.75 ? thinValue : kBright;
                }
            }
            // All three planes get the same value, which makes the drawn line gray. Pixels in the
            // margins are not written and keep what the buffer held.
            for (uint8_t* line : lines)
                line[p] = static_cast<uint8_t>(value);
        }
    }
}

TEST_F(CameraAdjustmentTest, NoPictureDataGivesState4AndNoMarker)
{
    CCameraAdjustmentData data;
    data.m_pScanner = Scanner({40, 3, 6, 1, 0});
    CContScan& cs = Scan({100, 100, 100}, 600);
    // 9 is none of the marker values 1 to 5, so any write by the analysis would show.
    std::fill(cs.m_bufferMarker.get(), cs.m_bufferMarker.get() + 300, uint8_t{9});
    // The width is cleared after the buffers were allocated for 300 pixels. The marker buffer can
    // therefore still be inspected although the picture counts as empty.
    cs.m_Pic.m_iWidth = 0;
    data.m_pContScan = &cs;
    EXPECT_EQ(data.Analyse(), CACD_STATE_NO_PICTURE);
    // The state goes to every camera slot, including those beyond the three cameras of this
    // scanner.
    for (int cam = 0; cam < kCacdCameras; ++cam)
        EXPECT_EQ(data.m_iCameraState[cam], CACD_STATE_NO_PICTURE) << cam;
    EXPECT_TRUE(std::all_of(cs.m_bufferMarker.get(), cs.m_bufferMarker.get() + 300, [](uint8_t m) { return m == 9; }));
    EXPECT_FALSE(cs.m_bAnalysed);
}

// One drawn line per scanner, analysed once.
class DrawnPatternTest : public CameraAdjustmentTest {
protected:
    // 600 dpi is about 23.6 pixels per millimetre, so a thin 0.7 mm line covers about 16.5 pixels.
    static constexpr int kDpi = 600;
    static constexpr int kCameraPixels = 6000;  // about 254 mm
    // The order is fixed by what each step reads: the scanner decides the pattern, the scan is
    // built on the scanner, and the drawing needs both the tables and the line buffers. A test may
    // call this again to get a fresh line, but m_data stays the same object and keeps the results
    // of earlier steps.
    void Prepare(int thinValue = kBright, const std::vector<double>& shift = {})
    {
        m_data.m_pScanner = Scanner({40, 3, 6, 1, 0});
        m_data.SelectPattern();
        CContScan& cs = Scan({kCameraPixels, kCameraPixels, kCameraPixels}, kDpi);
        DrawPattern(cs, m_data, 3, thinValue, shift);
        m_data.m_pContScan = &cs;
    }
    double ThinPx() const { return kDpi * 0.7 / 25.4; }
    CCameraAdjustmentData m_data;
};

TEST_F(DrawnPatternTest, ASharpPatternIsAnalysedWithItsTruth)
{
    Prepare();
    const int state = m_data.Analyse();
    ASSERT_EQ(state, CACD_STATE_GOOD);
    const double ppm = kDpi / 25.4;
    for (int cam = 0; cam < 3; ++cam) {
        SCOPED_TRACE(cam);
        const CCameraAdjustmentCamera& c = m_data.m_CameraData[cam];
        EXPECT_EQ(m_data.m_iCameraState[cam], CACD_STATE_GOOD);
        const int first = cam * kCameraPixels;
        EXPECT_EQ(c.m_iVisualStart, first + kMargin);
        EXPECT_EQ(c.m_iVisualEnd, first + kCameraPixels - 1 - kMargin);
        EXPECT_TRUE(c.m_bSizeOk);
        for (int side = 0; side < 2; ++side) {
            const bool outer = (side == 0 && cam == 0) || (side == 1 && cam == 2);
            const double refStart = outer ? m_data.GetBarStartA(16) : m_data.GetBarStartB(20);
            const double refWidth = outer ? m_data.GetBarLengthA(16) : m_data.GetBarLengthB(20);
            EXPECT_NEAR(c.m_dSWU[side], refStart * ppm / ThinPx(), 0.1) << side;
            EXPECT_NEAR(c.m_dPosition[side], (refStart - refWidth) / 0.7, 0.3) << side;
            // Thin lines as bright as the wide ones give 1500, which the summary further down
            // prints as 15.00.
            EXPECT_NEAR(c.m_dVPU[side], 1500.0, 1e-6) << side;
            // The field's darkest pixel is 30, which is too low for a base level to be taken off.
            // The white lines thus keep their drawn 200.
            EXPECT_GT(c.m_dWhiteMean[side][4], 190.0);
        }
        // The inner edges are the ends of the reference lines: 2.1 mm inside
        // the pattern distance on each side, so the centre is where the
        // visible centre is, give or take the pixels of the drawing.
        EXPECT_TRUE(c.m_bCentreMeasured);
        EXPECT_NEAR(c.m_dCentreOffset, 0.0, 0.2);
        EXPECT_NEAR(c.m_dPatternPosition[0], 0.0, 0.2);
        EXPECT_NEAR(c.m_dPatternPosition[1], 0.0, 0.2);
    }
    // The focus test is made on the first analysis, kept, and gives every
    // camera a focus value.
    ASSERT_NE(m_data.m_pFocusTest, nullptr);
    // Kept so that the pointer can be compared after the second Analyse(), which must reuse the
    // focus test instead of making another.
    const CFocusTest* focus = m_data.m_pFocusTest;
    for (int cam = 0; cam < 3; ++cam)
        EXPECT_GE(m_data.m_CameraData[cam].m_iFocus, 0) << cam;
    m_data.Analyse();
    EXPECT_EQ(m_data.m_pFocusTest, focus);
    std::string text;
    m_data.FormatSummary(text);
    // A search backwards from position 0 can match only at the start, so this checks how the text
    // begins.
    EXPECT_EQ(text.rfind("SWU\nCam A\n", 0), 0u) << text;
    EXPECT_NE(text.find("VPU\nCam A\n 15.00\t 15.00\nCam B\n 15.00\t 15.00\nCam C\n 15.00\t 15.00\n"),
              std::string::npos)
        << text;
    // Markers 1 at the visible ends and the inner edges, 2 at the pattern
    // centre, 3 around the visible centre, 4 at the search points and 5 at
    // matched lines.
    const uint8_t* m = m_cs->m_bufferMarker.get();
    const CCameraAdjustmentCamera& a = m_data.m_CameraData[0];
    EXPECT_EQ(m[a.m_iVisualStart], 1);
    EXPECT_EQ(m[a.m_iVisualEnd], 1);
    EXPECT_EQ(m[a.m_iLeftInnerEdge], 1);
    EXPECT_EQ(m[a.m_iRightInnerEdge], 1);
    const int centre = (a.m_iVisualStart + a.m_iVisualEnd) / 2;
    // The visible range 40 to 5959 has its integer centre at 2999. One thin line width further,
    // 2999 + 16.54, rounds to pixel 3016.
    EXPECT_EQ(m[static_cast<int>(std::lround(centre + ThinPx()))], 3);
    // The search point lies 30 mm beyond the pattern distance, counted from the visible start. The
    // product is cut to whole pixels, not rounded, and the index here has to do the same to hit
    // the marked pixel.
    EXPECT_EQ(m[a.m_iVisualStart + static_cast<int>(ppm * (m_data.PatternDistance(0, 0) + 30.0))], 4);
    EXPECT_EQ(m[kCameraPixels - 1], 4) << "the camera's last pixel";
    const int counts[6] = {
        static_cast<int>(std::count(m, m + 3 * kCameraPixels, 1)), static_cast<int>(std::count(m, m + 3 * kCameraPixels, 2)),
        static_cast<int>(std::count(m, m + 3 * kCameraPixels, 3)), static_cast<int>(std::count(m, m + 3 * kCameraPixels, 4)),
        static_cast<int>(std::count(m, m + 3 * kCameraPixels, 5)), 0};
    for (int v = 0; v < 5; ++v)
        EXPECT_GT(counts[v], 0) << "marker " << v + 1;
    EXPECT_TRUE(m_cs->m_bAnalysed);
}

TEST_F(DrawnPatternTest, WashedOutThinLinesLowerTheVerticalPositionValue)
{
    // The thin lines now stand 40 levels above the dark 30, the wide ones 170. The value must drop
    // clearly below the 1500 of a sharp line without falling to nothing.
    Prepare(70);
    m_data.Analyse();
    for (int cam = 0; cam < 3; ++cam)
        for (int side = 0; side < 2; ++side) {
            EXPECT_GT(m_data.m_CameraData[cam].m_dVPU[side], 300.0) << cam << side;
            EXPECT_LT(m_data.m_CameraData[cam].m_dVPU[side], 1000.0) << cam << side;
        }
}

TEST_F(DrawnPatternTest, ACameraMovedByOneMillimetreMovesItsInnerEdges)
{
    Prepare();
    m_data.Analyse();
    // Copied out now, because the second Analyse() writes its results into the same camera
    // records.
    const int left = m_data.m_CameraData[1].m_iLeftInnerEdge, right = m_data.m_CameraData[1].m_iRightInnerEdge;
    const double offset = m_data.m_CameraData[1].m_dCentreOffset;
    Prepare(kBright, {0.0, 1.0, 0.0});
    m_data.Analyse();
    const double ppm = kDpi / 25.4;
    EXPECT_NEAR(m_data.m_CameraData[1].m_iLeftInnerEdge - left, ppm, 1.0);
    EXPECT_NEAR(m_data.m_CameraData[1].m_iRightInnerEdge - right, ppm, 1.0);
    // Moving the pattern by 1 mm lengthens one edge distance by 1 mm and shortens the other by as
    // much. The offset follows their difference, 2 mm, which is 2.86 in units of 0.7 mm.
    EXPECT_NEAR(m_data.m_CameraData[1].m_dCentreOffset - offset, 2.0 / 0.7, 0.1);
}

TEST_F(DrawnPatternTest, ACameraWithoutSignalGetsState5AndItsLogLinesTheOthersGoOn)
{
    Prepare();
    // Green alone is changed, because Scan() selected it as the colour to analyse. Red and blue
    // still carry the full pattern, yet camera B counts as having no visible range.
    std::fill(m_cs->m_pGreen.get() + kCameraPixels, m_cs->m_pGreen.get() + 2 * kCameraPixels, uint8_t{1});
    ClearLog();
    m_data.Analyse();
    EXPECT_EQ(m_data.m_iCameraState[0], CACD_STATE_GOOD);
    EXPECT_EQ(m_data.m_iCameraState[1], CACD_STATE_NO_VISIBLE_RANGE);
    EXPECT_EQ(m_data.m_iCameraState[2], CACD_STATE_GOOD);
    const std::string log = Log();
    EXPECT_NE(log.find("m_CameraData[1].m_iVisualStart<0"), std::string::npos);
    EXPECT_NE(log.find("m_CameraData[1].m_iVisualEnd<0"), std::string::npos);
    EXPECT_EQ(log.find("m_CameraData[0].m_iVisual"), std::string::npos);
}

TEST_F(DrawnPatternTest, ASearchPointOutsideTheLineStopsTheSearchOfTheRemainingCameras)
{
    // Camera A's field is narrower than its pattern distance plus 30 mm, so
    // its right search point lies before the line's start.
    m_data.m_pScanner = Scanner({40, 3, 6, 1, 0});
    m_data.SelectPattern();
    CContScan& cs = Scan({600, kCameraPixels, kCameraPixels}, kDpi);
    std::fill(cs.m_pGreen.get() + 5, cs.m_pGreen.get() + 590, uint8_t{100});
    DrawPattern(cs, m_data, 3);
    // Filling again after the drawing wipes the pattern out of camera A's green plane. At 600 dpi
    // the 30 mm alone are about 709 pixels, more than the camera's 600, so the right search point
    // falls below pixel 0.
    std::fill(cs.m_pGreen.get() + 5, cs.m_pGreen.get() + 590, uint8_t{100});
    m_data.m_pContScan = &cs;
    m_data.Analyse();
    EXPECT_EQ(m_data.m_iCameraState[0], CACD_STATE_NO_CENTRE);
    for (int cam : {1, 2}) {
        // -1 is the inner edge value of a camera that was not searched. Cameras B and C carry a
        // good pattern, so their failure comes solely from the stop at camera A.
        EXPECT_EQ(m_data.m_CameraData[cam].m_iLeftInnerEdge, -1) << "not searched";
        EXPECT_EQ(m_data.m_iCameraState[cam], CACD_STATE_FAILED);
    }
}

TEST_F(DrawnPatternTest, A255AtTheRangeStartClearsEvery255OnTheLine)
{
    Prepare();
    uint8_t* g = m_cs->m_pGreen.get();
    // Pixel 0 is where camera A's range begins, and this 255 triggers the clearing. The second one
    // lies in the middle of camera C and shows that the clearing covers the whole line. A line of
    // nothing but 255 therefore ends up dark, which the bad input test expects as no visible
    // range.
    g[0] = 255;
    g[2 * kCameraPixels + 3000] = 255;
    m_data.Analyse();
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[2 * kCameraPixels + 3000], 0) << "another camera's 255 is cleared too";
}

TEST_F(DrawnPatternTest, TheEndTrimmingStopsAtTheRangeStart)
{
    Prepare();
    uint8_t* g = m_cs->m_pGreen.get();
    // Camera B lit up to its last pixel, with no 0 anywhere in its range.
    std::fill(g + kCameraPixels, g + 2 * kCameraPixels, uint8_t{50});
    // Called on its own, FindVisibleRange() needs the line to be chosen by SelectLine() first.
    m_data.SelectLine();
    m_data.FindVisibleRange(1);
    EXPECT_EQ(m_data.m_CameraData[1].m_iVisualStart, kCameraPixels);
    EXPECT_EQ(m_data.m_CameraData[1].m_iVisualEnd, 2 * kCameraPixels - 1) << "the range keeps its end";
    // A 0 250 pixels before the end: the steps of 100 stop at the first 0 they meet.
    g[2 * kCameraPixels - 1 - 300] = 0;
    // The 0 is at pixel 11699. From 11999 the trimming goes through 11899 and 11799, meets it on
    // the third step, and the range ends one pixel before it, at 11698.
    m_data.FindVisibleRange(1);
    EXPECT_EQ(m_data.m_CameraData[1].m_iVisualEnd, 2 * kCameraPixels - 1 - 301);
}

// ---------------------------------------------------------------- steps alone

TEST_F(DrawnPatternTest, BaseLevelsFollowTheMinimum)
{
    // The minimum, the base level taken off and the value left in a dark pixel. From 41 to 199 the
    // base is the minimum less 20: 41 gives 21 and 199 gives 179, both leaving 20. At 40 and
    // below, and at 200, nothing is subtracted.
    struct Case {
        int minimum;
        int base;
        int after;
    } const cases[] = {{40, 0, 40}, {41, 21, 20}, {199, 179, 20}, {200, 0, 200}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.minimum);
        Prepare();
        // Raises the dark pixels of camera A to the wanted minimum and leaves brighter ones alone.
        // All three planes are raised because each colour has its own base level. The margins are
        // left out as they lie outside the visible range.
        for (uint8_t* line : {m_cs->m_pRed.get(), m_cs->m_pGreen.get(), m_cs->m_pBlue.get()})
            for (int p = kMargin; p < kCameraPixels - kMargin; ++p)
                line[p] = static_cast<uint8_t>(std::max<int>(line[p], k.minimum));
        // Analyse() is not run here, so the state it would have set is given by hand before the
        // single steps.
        m_data.m_iCameraState[0] = CACD_STATE_ANALYSING;
        m_data.SelectLine();
        m_data.FindVisibleRange(0);
        m_data.RemoveBaseLevel(0);
        for (int colour = 0; colour < 3; ++colour)
            EXPECT_EQ(m_data.m_CameraData[0].m_iBaseLevel[colour], k.base);
        EXPECT_EQ(m_cs->m_pGreen[3000], k.after);
        EXPECT_EQ(m_cs->m_pGreen[kCameraPixels + 3000], kDark) << "camera B untouched";
    }
    Prepare();
    m_data.m_bNoBlackOffset = true;
    std::fill(m_cs->m_pGreen.get() + kMargin, m_cs->m_pGreen.get() + 3000, uint8_t{100});
    m_data.SelectLine();
    m_data.FindVisibleRange(0);
    m_data.RemoveBaseLevel(0);
    EXPECT_EQ(m_data.m_CameraData[0].m_iBaseLevel[1], 0);
    EXPECT_EQ(m_cs->m_pGreen[100], 100);
}

TEST_F(DrawnPatternTest, LevelsAreMeansOfTheDarkestAndBrightestFivePercent)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> window;  // left window pixels after the first 5
        int black, white;
    } const cases[] = {
        // 100 pixels: 5 darkest 10,10,10,12,13 = 11, 5 brightest 250..246 = 248.
        {"100 pixels", [] {
             std::vector<uint8_t> w(100, 100);
             const uint8_t low[] = {10, 10, 10, 12, 13}, high[] = {250, 249, 248, 247, 246};
             std::copy(low, low + 5, w.begin() + 10);
             std::copy(high, high + 5, w.begin() + 50);
             return w;
         }(),
         11, 248},
        // 9 pixels: 5 % rounds to 0, two pixels: (20 + 21) / 2 rounds to 21.
        {"9 pixels", {20, 21, 90, 90, 90, 90, 90, 201, 200}, 21, 201},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Prepare();
        CCameraAdjustmentCamera& c = m_data.m_CameraData[0];
        c.m_iVisualStart = 1000;
        c.m_iVisualEnd = 5000;
        // The measured window leaves out 5 pixels at the visible start and 5 before the inner
        // edge. With 100 pixels the edge is 1110 and the window runs from 1005 to 1104, exactly
        // the pixels copied in below.
        c.m_iLeftInnerEdge = 1000 + 5 + static_cast<int>(k.window.size()) + 5;
        c.m_iRightInnerEdge = 4000;
        std::copy(k.window.begin(), k.window.end(), m_cs->m_pGreen.get() + 1005);
        m_data.SelectLine();
        m_data.MeasureLevels(0);
        EXPECT_EQ(c.m_iBlackLevel[0][1], k.black);
        EXPECT_EQ(c.m_iWhiteLevel[0][1], k.white);
        // Integer division cuts the fraction: (248 - 11) / 4 gives 59, and (201 - 21) / 4 gives
        // 45.
        EXPECT_EQ(c.m_iQuarterContrast[0], (k.white - k.black) / 4);
    }
}

TEST_F(CameraAdjustmentTest, TheSizeCheckFailsAtItsBoundsAndPassesBetween)
{
    // One camera: both sides outer, pattern distances 47.3 mm each; at 2540
    // dpi a pixel is 0.01 mm, so the bounds are whole pixels.
    CCameraAdjustmentData data;
    data.m_pScanner = Scanner({40, 1, 6, 1, 0});
    CContScan& cs = Scan({12000}, 2540);
    std::fill(cs.m_pGreen.get(), cs.m_pGreen.get() + 12000, uint8_t{100});
    data.m_pContScan = &cs;
    data.SelectLine();
    const double pattern = data.PatternDistance(0, 0) + data.PatternDistance(0, 1);
    ASSERT_NEAR(pattern, 94.6, 1e-9);
    // The nominal distance is 9460 pixels. The lower bound is 85 percent of it, 8041, and the
    // upper bound 110 percent, 10406. Both bounds themselves fail, so 8042 to 10405 passes.
    const struct {
        int pixels;  // both edge distances together
        bool ok;
    } cases[] = {{8000, false}, {8041, false}, {8042, true}, {9460, true}, {10405, true}, {10406, false},
                 {11000, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.pixels);
        CCameraAdjustmentCamera& c = data.m_CameraData[0];
        c.m_iVisualStart = 0;
        c.m_iVisualEnd = 11999;
        // The right side takes the remainder of the halving so that odd sums stay exact: 8041 is
        // split into 4020 and 4021.
        c.m_iLeftInnerEdge = k.pixels / 2;
        c.m_iRightInnerEdge = 11999 - (k.pixels - k.pixels / 2);
        // A failed case leaves CACD_STATE_FAILED behind, so the state is put back before each
        // check.
        data.m_iCameraState[0] = CACD_STATE_ANALYSING;
        data.CheckCameraSize(0);
        EXPECT_EQ(c.m_bSizeOk, k.ok);
        EXPECT_EQ(data.m_iCameraState[0], k.ok ? CACD_STATE_ANALYSING : CACD_STATE_FAILED);
        EXPECT_TRUE(c.m_bSignal) << "mean 100";
    }
    // The edges are still those of the last row, 11000 pixels, so the size check fails again. With
    // a mean of 19 the signal flag is cleared as well, whereas the failing rows above kept it at a
    // mean of 100.
    std::fill(cs.m_pGreen.get(), cs.m_pGreen.get() + 12000, uint8_t{19});
    data.CheckCameraSize(0);
    EXPECT_FALSE(data.m_CameraData[0].m_bSignal) << "a failed size check takes the signal flag";
}

TEST_F(CameraAdjustmentTest, TheLineContrastCheckOfTheWideLines)
{
    const struct {
        int side, line;
        double mean;
        bool ok;
    } cases[] = {{0, 4, 40.0, true}, {0, 4, 39.9, false}, {1, 12, 39.9, false}, {1, 8, 40.0, true},
                 {0, 5, 0.0, true}};
    for (const auto& k : cases) {
        CCameraAdjustmentData data;
        for (int side = 0; side < 2; ++side)
            for (int line : {4, 8, 12})
                data.m_CameraData[2].m_dWhiteMean[side][line] = 120.0;
        data.m_CameraData[2].m_dWhiteMean[k.side][k.line] = k.mean;
        data.m_iCameraState[2] = CACD_STATE_ANALYSING;
        EXPECT_EQ(data.IsLineContrastOk(2), k.ok) << k.side << " " << k.line << " " << k.mean;
        EXPECT_EQ(data.m_iCameraState[2], k.ok ? CACD_STATE_ANALYSING : CACD_STATE_FAILED);
    }
}

TEST_F(DrawnPatternTest, ScanWidthAndPositionFaults)
{
    Prepare();
    m_data.Analyse();
    CCameraAdjustmentCamera& c = m_data.m_CameraData[0];
    // A full analysis supplies real edges and line starts. From here on one input at a time is
    // altered and ComputeScanWidth() is run again by itself, so the original start is kept to be
    // put back.
    const int start16 = c.m_iLineStart[0][16];
    ASSERT_GE(start16, 0);
    // The reference line matched 1.8 mm or more off the pattern: no
    // scan-width value; 1.7 mm off still agrees.
    const double ppm = kDpi / 25.4;
    const double truth = m_data.GetBarStartA(16);
    // Rounding up here, and down for the case before the line, keeps the offset at 1.8 mm or more
    // once it is whole pixels, about 42.5 of them. Rounding to the nearest pixel could slip back
    // inside the limit.
    c.m_iLineStart[0][16] = c.m_iVisualStart + static_cast<int>(std::ceil((truth + 1.8) * ppm));
    m_data.ComputeScanWidth(0, 0);
    EXPECT_EQ(c.m_dSWU[0], -1.0);
    c.m_iLineStart[0][16] = c.m_iVisualStart + static_cast<int>(std::floor((truth - 1.8) * ppm));
    m_data.ComputeScanWidth(0, 0);
    EXPECT_EQ(c.m_dSWU[0], -1.0) << "also before the line";
    c.m_iLineStart[0][16] = c.m_iVisualStart + static_cast<int>(std::lround((truth + 1.7) * ppm));
    m_data.ComputeScanWidth(0, 0);
    // The result is the true position, not the displaced one. The matched start merely says where
    // to look, and the edge itself is found again in the pixels.
    EXPECT_NEAR(c.m_dSWU[0], truth / 0.7, 0.1) << "1.7 mm off still agrees, the edge is refined";
    // Edge contrast below 21: the position value is -1605.
    c.m_iLineStart[0][16] = start16;
    uint8_t* g = m_cs->m_pGreen.get();
    // The contrast is taken between the pixels 5 before and 5 after the matched start. A
    // difference of 20 gives no position, and 21 is enough.
    g[start16 + 5] = static_cast<uint8_t>(g[start16 - 5] + 20);
    m_data.ComputeScanWidth(0, 0);
    EXPECT_EQ(c.m_dPosition[0], kCacdNoPosition);
    g[start16 + 5] = static_cast<uint8_t>(g[start16 - 5] + 21);
    m_data.ComputeScanWidth(0, 0);
    EXPECT_NE(c.m_dPosition[0], kCacdNoPosition);
}

TEST_F(CameraAdjustmentTest, HistogramLevelsTakeWholeBinsAndThresholdCrossings)
{
    CCameraAdjustmentData data;
    data.m_pScanner = Scanner({40, 3, 6, 1, 0});
    CContScan& cs = Scan({20}, 600);
    data.m_pContScan = &cs;
    const uint8_t pixels[20] = {10, 10, 10, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 90, 90, 200, 250};
    std::copy(pixels, pixels + 20, cs.m_pGreen.get());
    data.SelectLine();
    double top = 0, bottom = 0;
    // 10 % of 20 = 2 pixels: the whole bin of 10 (three pixels), the 250 and
    // the 200 (one each).
    ASSERT_TRUE(data.HistogramLevels(0, 19, 10.0, 10.0, top, bottom));
    EXPECT_DOUBLE_EQ(bottom, 10.0);
    EXPECT_DOUBLE_EQ(top, 225.0);
    // 20 % = 4: the bin of 10 and then the whole bin of 50 (13 pixels).
    ASSERT_TRUE(data.HistogramLevels(0, 19, 15.0, 20.0, top, bottom));
    EXPECT_DOUBLE_EQ(bottom, (3 * 10 + 13 * 50) / 16.0);
    EXPECT_DOUBLE_EQ(top, (250 + 200 + 2 * 90) / 4.0);
    EXPECT_FALSE(data.HistogramLevels(5, 4, 10, 10, top, bottom));

    const uint8_t edge[20] = {0, 0, 0, 100, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 100, 0, 0, 0, 0};
    std::copy(edge, edge + 20, cs.m_pGreen.get());
    double rise = 0, fall = 0;
    ASSERT_TRUE(data.FindThresholdCrossings(0, 19, 50.0, rise, fall));
    // The crossing is interpolated between neighbouring pixels. The level goes from 0 at pixel 2
    // to 100 at pixel 3, so 50 is reached at 2.5; on the way down it lies between pixels 15 and
    // 16.
    EXPECT_DOUBLE_EQ(rise, 2.5);
    EXPECT_DOUBLE_EQ(fall, 15.5);
    EXPECT_FALSE(data.FindThresholdCrossings(4, 19, 50.0, rise, fall)) << "first pixel above the threshold";
    EXPECT_FALSE(data.FindThresholdCrossings(7, 7, 50.0, rise, fall)) << "empty range";
    EXPECT_FALSE(data.FindThresholdCrossings(16, 19, 50.0, rise, fall)) << "no crossing";
}

// ---------------------------------------------------------------- colour ratio

class ColourRatioTest : public CameraAdjustmentTest {
protected:
    // Starts from a flat line with all colours at 100, on which each test changes a few pixels.
    // The colour steps are called without Analyse(), so the camera count and the visible range
    // have to be set here.
    void Prepare(int pixels = 3000)
    {
        m_data.m_pScanner = Scanner({40, 1, 6, 1, 0});
        CContScan& cs = Scan({pixels}, 100);
        std::fill(cs.m_pRed.get(), cs.m_pRed.get() + pixels, uint8_t{100});
        std::fill(cs.m_pGreen.get(), cs.m_pGreen.get() + pixels, uint8_t{100});
        std::fill(cs.m_pBlue.get(), cs.m_pBlue.get() + pixels, uint8_t{100});
        m_data.m_pContScan = &cs;
        m_data.m_iCameraCount = 1;
        m_data.m_CameraData[0].m_iVisualStart = 0;
        m_data.m_CameraData[0].m_iVisualEnd = pixels - 1;
    }
    CCameraAdjustmentData m_data;
};

TEST_F(ColourRatioTest, RunsOfLowOrHighWindowsSetTheFaults)
{
    // The ratio is green as a percentage of red over windows of 100 pixels. 100 to 200 gives 50,
    // which is low; 100 to 190 gives about 52, which is not; 100 to 50 gives 200, which is high.
    // It takes four such windows in a row to set the fault.
    const struct {
        const char* what;
        int windows;
        uint8_t red, green;
        bool bad;
    } cases[] = {
        {"three low windows", 3, 200, 100, false},
        {"four low windows", 4, 200, 100, true},
        {"four windows just not low", 4, 190, 100, false},
        {"four high windows", 4, 50, 100, true},
        {"three high windows", 3, 50, 100, false},
        {"red 0 with green brighter clamps to 255", 4, 0, 100, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Prepare();
        std::fill(m_cs->m_pRed.get() + 1000, m_cs->m_pRed.get() + 1000 + 100 * k.windows, k.red);
        ASSERT_TRUE(m_data.CheckColourRatio());
        EXPECT_TRUE(m_cs->m_bVerticalPositionValid);
        EXPECT_EQ(m_cs->m_bVerticalPosition_Is_Bad_Red[0], k.bad);
        EXPECT_FALSE(m_cs->m_bVerticalPosition_Is_Bad_Blue[0]);
        EXPECT_FALSE(m_cs->m_bAllUnder50_Red[0]);
        ASSERT_EQ(m_cs->m_RatioRedLine.size(), 3000u);
        EXPECT_EQ(m_cs->m_RatioRedLine[500], 100);
        EXPECT_EQ(m_cs->m_RatioRedLine[2990], 0) << "the last 50 pixels";
    }
    Prepare();
    std::fill(m_cs->m_pRed.get() + 1000, m_cs->m_pRed.get() + 1100, uint8_t{0});
    m_data.CheckColourRatio();
    // Pixel 1050 is the middle of the 100 zeroed ones. With red at 0 there is no finite ratio, and
    // the stored value is the largest a byte can hold.
    EXPECT_EQ(m_cs->m_RatioRedLine[1050], 255);
}

TEST_F(ColourRatioTest, DimBlueInsideTheRangeAndTheUnder50Flags)
{
    // At 100 dpi one inch is 100 pixels: a dim window at 1000 lies well inside.
    Prepare();
    std::fill(m_cs->m_pBlue.get() + 1000, m_cs->m_pBlue.get() + 1100, uint8_t{20});
    // Green is dimmed along with blue so that their ratio stays at 100 and the darkness alone
    // causes the blue fault. Red against green does turn low here, but for a single window, which
    // is too short a run for a red fault.
    std::fill(m_cs->m_pGreen.get() + 1000, m_cs->m_pGreen.get() + 1100, uint8_t{20});
    ASSERT_TRUE(m_data.CheckColourRatio());
    EXPECT_TRUE(m_cs->m_bVerticalPosition_Is_Bad_Blue[0]);
    EXPECT_FALSE(m_cs->m_bVerticalPosition_Is_Bad_Red[0]);
    // The same window within an inch of the start does not count.
    Prepare();
    std::fill(m_cs->m_pBlue.get() + 100, m_cs->m_pBlue.get() + 200, uint8_t{20});
    std::fill(m_cs->m_pGreen.get() + 100, m_cs->m_pGreen.get() + 200, uint8_t{20});
    m_data.CheckColourRatio();
    EXPECT_FALSE(m_cs->m_bVerticalPosition_Is_Bad_Blue[0]);
    // No red pixel of 51 or more, no blue pixel above 50.
    Prepare();
    std::fill(m_cs->m_pRed.get(), m_cs->m_pRed.get() + 3000, uint8_t{50});
    std::fill(m_cs->m_pBlue.get(), m_cs->m_pBlue.get() + 3000, uint8_t{50});
    m_data.CheckColourRatio();
    EXPECT_TRUE(m_cs->m_bAllUnder50_Red[0]);
    EXPECT_TRUE(m_cs->m_bAllUnder50_Blue[0]);
}

TEST_F(ColourRatioTest, CamerasWithoutRangeGetAllFlagsAndShortLinesAreRefused)
{
    Prepare();
    m_data.m_iCameraCount = 2;
    // A negative visible start marks a camera without a range. It gets all four fault flags even
    // though the pixels of the line are fine.
    m_data.m_CameraData[1].m_iVisualStart = -1;
    ASSERT_TRUE(m_data.CheckColourRatio());
    EXPECT_TRUE(m_cs->m_bVerticalPosition_Is_Bad_Red[1]);
    EXPECT_TRUE(m_cs->m_bVerticalPosition_Is_Bad_Blue[1]);
    EXPECT_TRUE(m_cs->m_bAllUnder50_Red[1]);
    EXPECT_TRUE(m_cs->m_bAllUnder50_Blue[1]);
    Prepare(99);
    // Set beforehand so that an early reset by the refused call would show. 99 pixels are one
    // short of a single window.
    m_cs->m_bVerticalPositionValid = true;
    EXPECT_FALSE(m_data.CheckColourRatio());
    EXPECT_TRUE(m_cs->m_bVerticalPositionValid) << "a refused line changes nothing";
    EXPECT_TRUE(m_cs->m_RatioRedLine.empty());
    // A gray scan's line: its red and blue planes stay dark, which is no
    // fault of the camera.
    Prepare();
    // The kind of picture is changed while green stays the selected colour, so the refusal comes
    // from the picture data. In a colour scan the same dark planes would set the under 50 flags.
    m_cs->m_Pic.m_PicData = PIC_GRAY;
    std::fill(m_cs->m_pRed.get(), m_cs->m_pRed.get() + 3000, uint8_t{0});
    std::fill(m_cs->m_pBlue.get(), m_cs->m_pBlue.get() + 3000, uint8_t{0});
    EXPECT_FALSE(m_data.CheckColourRatio());
    EXPECT_FALSE(m_cs->m_bVerticalPosition_Is_Bad_Red[0]);
    EXPECT_FALSE(m_cs->m_bAllUnder50_Blue[0]);
    EXPECT_TRUE(m_cs->m_RatioRedLine.empty());
}

TEST_F(ColourRatioTest, EdgeContrastIsTheProductOfTheColourShares)
{
    Prepare(3000);
    m_data.m_pScanner = Scanner({40, 1, 6, 1, 0});
    // At 100 dpi the 47.3 mm of an outer side are 186 pixels, so n is 187. A fifth of that in
    // whole pixels is 37, a share of about 0.2.
    const int window = static_cast<int>(m_cs->m_Pic.MmToPixels(m_data.PatternDistance(0, 0)));
    const int n = window + 1;  // the window includes both its ends
    // Red: all pixels bright (share 1); green: a fifth bright (0.4 after x2);
    // blue: nothing brighter than its minimum + 20 (0).
    std::fill(m_cs->m_pRed.get(), m_cs->m_pRed.get() + n, uint8_t{200});
    // One dark pixel supplies the minimum of 10, so the others at 200 lie above the limit of 30.
    // Without it the plane would be flat and its share 0, as happens with blue.
    m_cs->m_pRed[0] = 10;
    std::fill(m_cs->m_pGreen.get(), m_cs->m_pGreen.get() + n, uint8_t{10});
    std::fill(m_cs->m_pGreen.get(), m_cs->m_pGreen.get() + n / 5, uint8_t{100});
    std::fill(m_cs->m_pBlue.get(), m_cs->m_pBlue.get() + n, uint8_t{100});
    m_data.MeasureEdgeContrast();
    const CCameraAdjustmentCamera& c = m_data.m_CameraData[0];
    EXPECT_NEAR(c.m_dEdgeShare[0][0], (n - 1.0) / n, 1e-12);
    EXPECT_NEAR(c.m_dEdgeShare[0][1], (n / 5) / static_cast<double>(n), 1e-12);
    EXPECT_DOUBLE_EQ(c.m_dEdgeShare[0][2], 0.0);
    // The shares are multiplied, so one colour without contrast brings the whole side to 0,
    // however good the others are.
    EXPECT_DOUBLE_EQ(c.m_dTestEndsIntensity_Combined[0], 0.0);
    std::fill(m_cs->m_pBlue.get(), m_cs->m_pBlue.get() + n, uint8_t{200});
    m_cs->m_pBlue[0] = 0;
    m_data.MeasureEdgeContrast();
    // Each share is doubled and cut at 1 before the product. Red and blue reach 1, so green's
    // doubled share, about 0.4, is the result. `c` is a reference and already shows the second
    // measurement.
    EXPECT_NEAR(c.m_dTestEndsIntensity_Combined[0], 1.0 * std::min(1.0, 2.0 * (n / 5) / n) * 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(c.m_dTestEndsIntensity_Combined[1], 0.0) << "right side all 100: no pixel above 120";
}

// ---------------------------------------------------------------- bad input

TEST_F(CameraAdjustmentTest, BadInputGetsAStateAndStaysInsideTheLine)
{
    // The rows vary camera count, line length, pixel content and selected colour. expectA is
    // compared with the value Analyse() returns, and -1 means that any permitted state will do.
    const struct {
        const char* what;
        int cameras;
        std::vector<int> pixels;
        int fill;  // -1 draws the pattern
        int colour;
        bool colourScan;
        int expectA;
    } cases[] = {
        {"one camera", 1, {5000}, -1, QLN_COLOR_GREEN, true, -1},
        {"eight cameras", 8, {600, 600, 600, 600, 600, 600, 600, 600}, -1, QLN_COLOR_GREEN, true, -1},
        {"a line of 10 pixels", 3, {4, 3, 3}, 100, QLN_COLOR_GREEN, true, -1},
        {"a camera of 0 pixels", 3, {0, 3000, 3000}, 100, QLN_COLOR_GREEN, true, CACD_STATE_NO_VISIBLE_RANGE},
        {"camera counts past the line", 3, {3000, 3000, 1 << 28}, 100, QLN_COLOR_GREEN, true, -1},
        {"all 255", 3, {3000, 3000, 3000}, 255, QLN_COLOR_GREEN, true, CACD_STATE_NO_VISIBLE_RANGE},
        {"all 0", 3, {3000, 3000, 3000}, 0, QLN_COLOR_GREEN, true, CACD_STATE_NO_VISIBLE_RANGE},
        {"selected colour 7", 3, {3000, 3000, 3000}, 100, 7, true, -1},
        {"monochrome", 3, {3000, 3000, 3000}, 100, QLN_COLOR_GRAY, false, -1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        CCameraAdjustmentData data;
        data.m_pScanner = Scanner({40, k.cameras, 6, 1, 0, k.colourScan});
        CContScan& cs = Scan(k.pixels, 600, k.colourScan);
        const int n = cs.m_iLineLength;
        if (k.fill >= 0) {
            for (uint8_t* line : {cs.m_pRed.get(), cs.m_pGreen.get(), cs.m_pBlue.get()})
                std::fill(line, line + n, static_cast<uint8_t>(k.fill));
        } else {
            data.SelectPattern();
            DrawPattern(cs, data, k.cameras);
        }
        // Replaces the colour that Scan() chose, so that a row can select a value such as 7, which
        // is no plain colour choice.
        cs.m_eColor = k.colour;
        data.m_pContScan = &cs;
        const int state = data.Analyse();
        for (int cam = 0; cam < data.m_iCameraCount; ++cam) {
            const int s = data.m_iCameraState[cam];
            // Every camera must end in one of these states, among them 4 for no picture and 5 for
            // no visible range, whatever the input was.
            EXPECT_TRUE(s == 2 || s == 4 || s == 5 || s == 6 || s == 7) << cam << " " << s;
        }
        if (k.expectA > 0)
            EXPECT_EQ(state, k.expectA);
        EXPECT_EQ(data.m_iCameraCount, k.cameras);
        // The results are not compared. These calls are made to show that the later steps also
        // cope with such a line, after an analysis that may have failed.
        data.CheckColourRatio();
        data.MeasureEdgeContrast();
        std::string text;
        data.FormatSummary(text);
        // The buffer carries known characters behind the line's n entries. A marker written past
        // the end would change them, so they must still be there after all steps.
        EXPECT_EQ(cs.m_bufferMarker[static_cast<size_t>(n) + 7], 'j') << "the marker buffer's guard";
        EXPECT_EQ(cs.m_bufferMarker[static_cast<size_t>(n) + 9], 'n');
    }
}

}  // namespace

namespace {

// The substitute of a camera whose SWU value is missing on a side while the
// centre area was found: the centre offset and the inner (and refined) edges.
TEST(CameraAdjustmentFallback, IsSetOnlyWithoutASwuValueAndWithTheCentre)
{
    struct Case {
        const char* what;
        double swuLeft, swuRight;
        bool centre;
        bool fallback;
    } cases[] = {
        {"both SWU values", 3.0, 3.0, true, false},
        {"left missing, centre found", -1.0, 3.0, true, true},
        {"right missing, centre found", 3.0, -1.0, true, true},
        {"missing without the centre", -1.0, -1.0, false, false},
    };
    for (const Case& c : cases) {
        // Neither a scanner nor a scan is attached, since SetFallback() works on the camera record
        // alone.
        CCameraAdjustmentData data;
        CCameraAdjustmentCamera& r = data.m_CameraData[2];
        EXPECT_TRUE(r.m_bRecordMade);
        // -1.0 stands for a missing value, the same result ComputeScanWidth() leaves when the
        // reference line is too far off.
        r.m_dSWU[0] = c.swuLeft;
        r.m_dSWU[1] = c.swuRight;
        r.m_bCentreMeasured = c.centre;
        r.m_dCentreOffset = -1.25;
        r.m_iLeftInnerEdge = 400;
        r.m_iRightInnerEdge = 900;
        // The right refined edge is left as constructed. That lets the last check see a side
        // without a refined edge.
        r.m_dRefinedEdge[0] = 401.5;
        data.SetFallback(2);
        EXPECT_EQ(r.m_bFallback, c.fallback) << c.what;
        if (!c.fallback)
            continue;
        // The centre offset becomes the substitute value. The four positions are the left and
        // right inner edges followed by the left and right refined edges, and a refined edge that
        // was not found is passed on as kCacdNoPosition.
        EXPECT_DOUBLE_EQ(r.m_dFallbackValue, -1.25) << c.what;
        EXPECT_DOUBLE_EQ(r.m_dFallbackPosition[0], 400) << c.what;
        EXPECT_DOUBLE_EQ(r.m_dFallbackPosition[1], 900) << c.what;
        EXPECT_DOUBLE_EQ(r.m_dFallbackPosition[2], 401.5) << c.what;
        EXPECT_DOUBLE_EQ(r.m_dFallbackPosition[3], kCacdNoPosition) << c.what;
    }
}

}  // namespace
